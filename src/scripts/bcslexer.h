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
  token next();
  std::string_view current_token() const override { return current_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view current_;
};

}  // namespace tavik::bcslexer
