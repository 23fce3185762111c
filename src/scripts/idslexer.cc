/*
 * Splits IDS text into tokens, one for each call of next. Blanks, line ends and comments are
 * consumed inside the loop without returning, and the parse context is told of them so that its
 * position keeps up. Token text is a view into the source, not a copy.
 */
#include "scripts/idslexer.h"

#include <string>

#include "core/log.h"
#include "scripts/scan.h"

namespace tavik::idslexer {
namespace {

bool is_word_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

}  // namespace

token Lexer::make(Tok kind, std::size_t end) {
  // The slice needs the old pos_, and lex_update comes last so that current_token() already gives
  // the new token.
  current_ = text_.substr(pos_, end - pos_);
  pos_ = end;
  parsing::lex_update(*this);
  return {kind, 0, current_};
}

token Lexer::next() {
  using parsing::lex_update;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case ' ':
      case '\r':
      case '\f':
        // The returned token is dropped; make is called just to advance and update the position.
        make(Tok::eof, pos_ + 1);
        continue;
      case '\t':
        ++pos_;
        parsing::lex_tab();
        continue;
      case '\n':
        ++pos_;
        parsing::lex_newline();
        continue;
      case '(':
        return make(Tok::lparen, pos_ + 1);
      case ')':
        return make(Tok::rparen, pos_ + 1);
      case ':':
        return make(Tok::colon, pos_ + 1);
      case '*':
        return make(Tok::star, pos_ + 1);
      case ',':
        return make(Tok::comma, pos_ + 1);
      default:
        break;
    }
    if (c == '/' && d == '/') {
      make(Tok::eof, scan::line_comment_end(text_, pos_));
      continue;
    }
    if (c == '/' && d == '*') {
      const std::size_t end = scan::block_comment_end(text_, pos_);
      // An unterminated comment takes the rest of the text, so the position is brought up to date
      // before the error is raised.
      current_ = text_.substr(pos_, (end == std::string_view::npos ? text_.size() : end) - pos_);
      pos_ += current_.size();
      parsing::lex_update_multiline(*this);
      if (end == std::string_view::npos)
        parsing::lexer_error("unterminated comment");
      continue;
    }
    // Without a hex digit after the prefix this is no hex number: "0xg" falls through and reads as
    // the integer 0 followed by the word "xg".
    if (c == '0' && d == 'x' && pos_ + 2 < text_.size() && scan::is_hex_digit(text_[pos_ + 2])) {
      std::size_t end = pos_ + 2;
      while (end < text_.size() && scan::is_hex_digit(text_[end]))
        ++end;
      token t = make(Tok::integer, end);
      t.value = scan::hex_value(t.text.substr(2));
      return t;
    }
    if (scan::is_digit(c) || (c == '-' && scan::is_digit(d))) {
      token t = make(Tok::integer, scan::digits_end(text_, pos_ + 1));
      t.value = scan::decimal_value(t.text);
      return t;
    }
    if (scan::is_letter(c) || c == '_') {
      std::size_t end = pos_ + 1;
      while (end < text_.size() && is_word_char(text_[end]))
        ++end;
      return make(Tok::string, end);
    }
    make(Tok::eof, pos_ + 1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_)));
  }
  current_ = std::string_view();
  return {Tok::eof, 0, current_};
}

}  // namespace tavik::idslexer
