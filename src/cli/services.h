// The driver's file services: parse a file or a text held in memory with one
// of the parsers, with the common reports; parse a TP2 file; load a TRA
// file; parse a D file and queue its actions for the dialogue compiler. The
// installer receives these as callbacks.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sessions.h"
#include "core/commit.h"
#include "core/files.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "lang/d_tree.h"
#include "lang/dparser.h"
#include "lang/tp_log.h"
#include "lang/tp_tree.h"
#include "resources/load.h"

namespace tavik::cli {

namespace detail {
void report_parsed(const std::string& name);
}  // namespace detail

// Parses `text` named `name` with `parser` over a fresh `Lexer`, timed under
// `label`: pushes the parse context, runs the parser, pops the context and
// prints "[name] parsed". On a failure prints the reports above and passes
// the failure on.
template <class Lexer, class Parser>
auto parse_string(const std::string& name, std::string_view text, std::string_view label,
                  Parser&& parser) {
  Lexer lexer(text);
  auto result = parsing::parse_timed(
      label, name, lexer, [&] { return parser(lexer); }, parsing::failed_parse::report);
  detail::report_parsed(name);
  return result;
}

// parse_string over the bytes of `file`; a file that cannot be read fails at
// once, without the parse reports.
template <class Lexer, class Parser>
auto parse_file(const std::string& file, std::string_view label, Parser&& parser) {
  const std::string text = util::read_source_file(file);
  return parse_string<Lexer>(file, text, label, std::forward<Parser>(parser));
}

// The TP2 grammar under "parsing .tp2 files".
tp::TpFile parse_tp2(const std::string& file);
// The install log under "parsing .log files".
std::vector<tp::LogEntryText> parse_log(const std::string& file);
// A D text under "parsing .d files" (the actions are not queued).
std::vector<dparser::d_action> parse_d(const std::string& file, const dparser::parser_hooks& hooks);

// The hooks of the run's D, TRA and TP2 parses: scripts in D texts are
// checked by the BAF compiler, @N and !N resolve through `s.strings` while
// it has a game context, SAY chains take their labels from `s.compile`.
// The hooks refer to `s`, which must outlive them.
dparser::parser_hooks parser_hooks_of(run_sessions& s);

// Nothing for an empty file; otherwise parses it ("parsing .tra files"),
// prints "[file] has N translation strings" and adds the entries to the top
// translation table of `s.strings`. Returns the number of entries.
int load_tra(run_sessions& s, const std::string& file);
// Parses a D file and queues its actions in `s.compile`; on failure resets
// the compile session and passes the failure on.
void queue_d(run_sessions& s, const std::string& file);

// Makes the run's game the one that @N and !N are resolved against while
// TRA and D files are read: until `end`, or until the scope is left (a
// failure never leaves the context pointing at a destroyed game).
class game_context_scope {
 public:
  explicit game_context_scope(run_sessions& s);
  ~game_context_scope() { end(); }
  game_context_scope(const game_context_scope&) = delete;
  game_context_scope& operator=(const game_context_scope&) = delete;
  void end();

 private:
  run_sessions& s_;
};

// Compiles the queued D actions (under "process .D files"), leaving the
// dialogues in the compiler's table; false when none are queued. A failure
// resets the compiler, is reported ("ERROR: problem processing D files")
// and passed on.
bool compile_queued_dialogues(run_sessions& s);

// Compiles the queued D actions (under "process .D files") and writes every
// dialogue produced into `directory` as NAME.DLG, into `outputs`, then
// resets the compiler. Every dialogue is checked before the first file is
// opened; a failure ("ERROR: problem processing D files" or "ERROR: problem
// saving [path]") is passed on. Nothing happens without queued actions.
void emit_dialogues(run_sessions& s, const std::string& directory, commit::batch& outputs);
// The same with a batch of its own, committed at once: every DLG file of
// the compile is replaced, or (on a failure) none.
void emit_dialogues(run_sessions& s, const std::string& directory);

// --strapp: each text, as male and female text without sounds, resolved
// into the string table (an equal entry is reused, else a new string is
// queued), in list order.
void append_strings_of_texts(run_sessions& s, const std::deque<std::string>& texts);

}  // namespace tavik::cli
