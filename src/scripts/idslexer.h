// The IDS lexer: turns IDS text into tokens and keeps the current parse
// context's position up to date, reporting invalid characters and
// unterminated comments through it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/parsing.h"

namespace tavik::idslexer {

enum class Tok { lparen, rparen, colon, star, comma, integer, string, eof };

struct token {
  Tok kind = Tok::eof;
  std::int32_t value = 0;  // INTEGER
  std::string_view text;   // the token as written (STRING: the word)
};

// REQUIRES: `text` outlives the lexer; a parse context is pushed with this
// lexer before the first `next`.
class Lexer : public parsing::lexer_state {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  token next();
  std::string_view current_token() const override { return current_; }

 private:
  token make(Tok kind, std::size_t end);
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view current_;
};

}  // namespace tavik::idslexer
