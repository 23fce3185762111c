// The BCS lexer: keywords, integers, quoted strings and punctuation of the
// compiled script text, with positions kept in the current parse context.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/parsing.h"

namespace tavik::bcslexer {

enum class Tok {
  SC,
  CR,
  CO,
  TR,
  RS,
  RE,
  AC,
  OB,
  integer,
  string,
  lparen,
  rparen,
  lbracket,
  rbracket,
  period,
  bang,
  eof
};

struct token {
  Tok kind = Tok::eof;
  std::int32_t value = 0;  // INTEGER
  std::string_view text;   // STRING: the text between the delimiters
};

// REQUIRES: `text` outlives the lexer and a parse context is current.
class Lexer : public parsing::lexer_state {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // Reads the next token and returns it; the reference stays valid, and is
  // overwritten by the next call.
  const token& next();
  // Reads the run of integers that starts with the current token (an
  // integer), at most `limit` of them, storing the first `capacity` in
  // `out`, and returns how many it read; the token after them is then the
  // current token. The positions are those that reading each integer with
  // `next` gives, in a fraction of the time: objects are mostly integers.
  int integers(std::int32_t* out, int capacity, int limit);
  std::string_view current_token() const override { return current_; }
  // The whole text, and whether no token has been read from it yet.
  std::string_view text() const { return text_; }
  bool at_start() const { return pos_ == 0 && current_.data() == nullptr; }
  // Makes the end of the text the current token (eof), for a text read
  // whole without the lexer.
  void skip_to_end();

 private:
  // Makes text_[pos_, end) the current token of `kind` and moves past it.
  const token& take(Tok kind, std::size_t end);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view current_;
  // Written field by field: a parser that reads the fields right after the
  // lexer wrote them then reads each from where it was stored.
  token token_;
};

}  // namespace tavik::bcslexer
