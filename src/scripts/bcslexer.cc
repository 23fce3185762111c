#include "scripts/bcslexer.h"

#include <string>

#include "core/util.h"
#include "scripts/scan.h"

namespace tavik::bcslexer {
namespace {

bool is_word_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

bool keyword_of(std::string_view w, Tok& out) {
  if (w.size() != 2)
    return false;
  static constexpr struct {
    const char* text;
    Tok kind;
  } kKeywords[] = {{"SC", Tok::SC}, {"CR", Tok::CR}, {"CO", Tok::CO}, {"TR", Tok::TR},
                   {"RS", Tok::RS}, {"RE", Tok::RE}, {"AC", Tok::AC}, {"OB", Tok::OB}};
  for (const auto& k : kKeywords)
    if (w[0] == k.text[0] && w[1] == k.text[1]) {
      out = k.kind;
      return true;
    }
  return false;
}

}  // namespace

token Lexer::make(Tok kind, std::size_t end) {
  current_ = text_.substr(pos_, end - pos_);
  pos_ = end;
  parsing::lex_update(*this);
  return {kind, 0, current_};
}

token Lexer::next() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
      case ' ':
      case '\r':
      case '\f': {
        std::size_t end = pos_ + 1;
        while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\r' || text_[end] == '\f'))
          ++end;
        make(Tok::eof, end);
        continue;
      }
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
      case '[':
        return make(Tok::lbracket, pos_ + 1);
      case ']':
        return make(Tok::rbracket, pos_ + 1);
      case '.':
        return make(Tok::period, pos_ + 1);
      case '!':
        return make(Tok::bang, pos_ + 1);
      case '"':
      case '~': {
        const std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos)
          break;  // an unclosed quote is an invalid character
        current_ = text_.substr(pos_, close + 1 - pos_);
        pos_ = close + 1;
        parsing::lex_update_multiline(*this);
        return {Tok::string, 0, current_.substr(1, current_.size() - 2)};
      }
      default:
        break;
    }
    if (c == '/' && d == '/') {
      make(Tok::eof, scan::line_comment_end(text_, pos_));
      continue;
    }
    if (c == '/' && d == '*') {
      const std::size_t end = scan::block_comment_end(text_, pos_);
      current_ = text_.substr(pos_, (end == std::string_view::npos ? text_.size() : end) - pos_);
      pos_ += current_.size();
      parsing::lex_update_multiline(*this);
      if (end == std::string_view::npos)
        parsing::lexer_error("unterminated comment");
      continue;
    }
    if (scan::is_digit(c) || (c == '-' && scan::is_digit(d))) {
      token t = make(Tok::integer, scan::digits_end(text_, pos_ + 1));
      t.value = scan::decimal_value(t.text);
      return t;
    }
    if (scan::is_letter(c)) {
      std::size_t end = pos_ + 1;
      while (end < text_.size() && is_word_char(text_[end]))
        ++end;
      token t = make(Tok::eof, end);
      if (keyword_of(t.text, t.kind))
        return t;
      parsing::lexer_error(util::format("invalid keyword [%s]", std::string(t.text)));
    }
    make(Tok::eof, pos_ + 1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_)));
  }
  current_ = std::string_view();
  return {Tok::eof, 0, current_};
}

}  // namespace tavik::bcslexer
