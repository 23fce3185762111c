// The BAF lexer: keywords, symbols, integers, translation references, the
// two kinds of quoted strings and punctuation of script source, with
// positions kept in the current parse context. A first pseudo-token tells
// the grammar which of its three start symbols to use.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/parsing.h"

namespace tavik::baflexer {

enum class Tok {
  start_script,
  start_triggers,
  start_actions,
  IF,
  THEN,
  END,
  RESPONSE,
  ANYONE,
  ActionOverride,
  symbol,
  integer,
  trans_ref,
  string,
  tilde_string,
  lparen,
  rparen,
  lbracket,
  rbracket,
  period,
  comma,
  hash,
  bang,
  eof
};

enum class Start { script, triggers, actions };

struct token {
  Tok kind = Tok::eof;
  std::int32_t value = 0;  // INTEGER, TRANS_REF
  std::string_view text;   // SYMBOL; strings: the text between the delimiters
};

// REQUIRES: `text` outlives the lexer and a parse context is current.
class Lexer : public parsing::lexer_state {
 public:
  explicit Lexer(std::string_view text, Start start = Start::script) : text_(text), start_(start) {}
  // Starts over on `text`, as a new lexer would.
  void reset(std::string_view text, Start start) {
    text_ = text;
    pos_ = 0;
    current_ = {};
    token_ = {};
    start_ = start;
    started_ = false;
  }
  // Throws Failure("lexing: empty token") on a character that starts no
  // token, and reports an unterminated block comment.
  // The returned reference stays valid and is overwritten by the next call.
  const token& next();
  std::string_view current_token() const override { return current_; }
  // The whole text being read.
  std::string_view text() const { return text_; }

 private:
  // Makes text_[pos_, end) the current token of `kind` and moves past it.
  const token& take(Tok kind, std::size_t end);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view current_;
  // Written field by field: a parser that reads the fields right after the
  // lexer wrote them then reads each from where it was stored.
  token token_;
  Start start_;
  bool started_ = false;
};

}  // namespace tavik::baflexer
