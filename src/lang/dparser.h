// The one parser of the D, TRA and TP2 languages and the install log: a
// Bison LALR(1) grammar with four entry points over the shared lexer. Each
// entry reads to the end of the input and returns the whole result, or
// reports the first error through the current parse context (which the
// caller pushes, naming the lexer) and throws parsing::Parse_error.
//
// The parser depends on services built elsewhere only through the hooks a
// caller hands to each parse: the syntax checks of embedded scripts, the
// resolution of @N while a game is loaded, forced strings (!N), the
// collection of literal strings and the numbering of chain labels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/d_tree.h"
#include "lang/dlexer.h"
#include "lang/tp_log.h"
#include "lang/tp_tree.h"

namespace tavik::dparser {

// The labels of the states that chains create ("!chain_N"), numbered from 1.
// The D parser (SAY chains) and the dialogue compiler (CHAIN, INTERJECT) of
// one run draw from one numbering, so their states never share a label. A
// written label is a bare word or a quoted text; a bare word cannot start
// with "!", so generated labels never clash with bare-word labels.
class chain_labels {
 public:
  // Counts one more label and returns it.
  std::string fresh();
  int count() const { return count_; }

 private:
  int count_ = 0;
};

struct parser_hooks {
  // Syntax check of a trigger (action) script written in a D text. Called with
  // the name of the nested parse context to push ("trigger list near line
  // ...") and the script. A parsing::Parse_error it throws is ignored (its
  // report has been printed); the D text keeps the script unchanged. Empty:
  // every script is accepted.
  std::function<void(const std::string& context_name, const std::string& text)> check_trigger;
  std::function<void(const std::string& context_name, const std::string& text)> check_action;
  // Applied to every @N as it is read (set while a game is loaded). Empty:
  // @N stays a tra_ref.
  std::function<tlk_string(const tlk_string&)> resolve;
  // '!N string': sets string N and returns the result. Empty: fails with
  // "cannot set strings at this point: no game loaded".
  std::function<tlk_string(std::int32_t number, const tlk_string& text)> set_forced;
  // Sees every literal string the parser creates (the translation tools).
  std::function<void(const lang::string_pair&)> collect;
  // Where SAY chains take their labels; must outlive the parse. nullptr:
  // the parse numbers its own, from 1.
  chain_labels* labels = nullptr;
};

// D file: the top-level actions in source order, then the actions produced
// inside state lists (CHAIN2, APPENDI), the most recently produced first.
std::vector<d_action> parse_d_file(dlexer::d_lexer& lexer, const parser_hooks& hooks);
// TRA file: '@N = string' entries in file order.
std::vector<tra_entry> parse_tra_file(dlexer::d_lexer& lexer, const parser_hooks& hooks);
tp::TpFile parse_tp2_file(dlexer::d_lexer& lexer, const parser_hooks& hooks);
// Install log: (TP2 file, language, component) lines in file order.
std::vector<tp::LogEntryText> parse_log_file(dlexer::d_lexer& lexer);

// The same without hooks: scripts unchecked, @N kept, !N failing with
// "cannot set strings at this point: no game loaded", chain labels numbered
// by the parse.
std::vector<d_action> parse_d_file(dlexer::d_lexer& lexer);
std::vector<tra_entry> parse_tra_file(dlexer::d_lexer& lexer);
tp::TpFile parse_tp2_file(dlexer::d_lexer& lexer);

// Nesting beyond this (parentheses, nested ACTION_IF, forced strings,
// expression height) is a parse error rather than a risk to the stack.
inline constexpr int kMaxNesting = 1000;

}  // namespace tavik::dparser
