#include "scripts/bcslexer.h"

#include <string>

#include "core/log.h"
#include "scripts/scan.h"

namespace tavik::bcslexer {
namespace {

bool is_word_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

bool keyword_of(std::string_view w, Tok& out) {
  if (w.size() != 2)
    return false;
  switch (w[0] << 8 | w[1]) {
    case 'S' << 8 | 'C':
      out = Tok::SC;
      return true;
    case 'C' << 8 | 'R':
      out = Tok::CR;
      return true;
    case 'C' << 8 | 'O':
      out = Tok::CO;
      return true;
    case 'T' << 8 | 'R':
      out = Tok::TR;
      return true;
    case 'R' << 8 | 'S':
      out = Tok::RS;
      return true;
    case 'R' << 8 | 'E':
      out = Tok::RE;
      return true;
    case 'A' << 8 | 'C':
      out = Tok::AC;
      return true;
    case 'O' << 8 | 'B':
      out = Tok::OB;
      return true;
    default:
      return false;
  }
}

}  // namespace

// The position is kept with the shared bookkeeping on the current context,
// looked up once per token instead of once per update.
token Lexer::next() {
  parsing::parse_context& c = parsing::current_parse_context();
  c.lexer = this;
  const auto plain = [&](Tok kind, std::size_t end) {
    current_ = text_.substr(pos_, end - pos_);
    pos_ = end;
    parsing::lex_token(c, current_.size());
    return token{kind, 0, current_};
  };
  const std::size_t n = text_.size();
  while (pos_ < n) {
    const char ch = text_[pos_];
    // The writer's layout: single blanks and line feeds between integers
    // and keywords. These come first and stay out of the switch.
    if (ch == ' ') {
      std::size_t end = pos_ + 1;
      while (end < n && text_[end] == ' ')
        ++end;
      parsing::lex_token(c, end - pos_);  // the near text stays the last token
      pos_ = end;
      continue;
    }
    if (ch == '\n') {
      ++pos_;
      parsing::lex_newline(c);
      continue;
    }
    if (scan::is_digit(ch)) {
      const std::size_t start = pos_;
      std::uint32_t v = 0;
      while (pos_ < n && scan::is_digit(text_[pos_]))
        v = v * 10u + static_cast<std::uint32_t>(text_[pos_++] - '0');
      current_ = text_.substr(start, pos_ - start);
      parsing::lex_token(c, current_.size());
      return {Tok::integer, static_cast<std::int32_t>(v), current_};
    }
    const char d = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    switch (ch) {
      case '\r':
      case '\f': {
        std::size_t end = pos_ + 1;
        while (end < n && (text_[end] == ' ' || text_[end] == '\r' || text_[end] == '\f'))
          ++end;
        plain(Tok::eof, end);
        continue;
      }
      case '\t':
        ++pos_;
        parsing::lex_tab(c);
        continue;
      case '(':
        return plain(Tok::lparen, pos_ + 1);
      case ')':
        return plain(Tok::rparen, pos_ + 1);
      case '[':
        return plain(Tok::lbracket, pos_ + 1);
      case ']':
        return plain(Tok::rbracket, pos_ + 1);
      case '.':
        return plain(Tok::period, pos_ + 1);
      case '!':
        return plain(Tok::bang, pos_ + 1);
      case '"':
      case '~': {
        const std::size_t close = text_.find(ch, pos_ + 1);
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
    if (ch == '/' && d == '/') {
      plain(Tok::eof, scan::line_comment_end(text_, pos_));
      continue;
    }
    if (ch == '/' && d == '*') {
      const std::size_t end = scan::block_comment_end(text_, pos_);
      current_ = text_.substr(pos_, (end == std::string_view::npos ? n : end) - pos_);
      pos_ += current_.size();
      parsing::lex_update_multiline(*this);
      if (end == std::string_view::npos)
        parsing::lexer_error("unterminated comment");
      continue;
    }
    if (scan::is_digit(ch) || (ch == '-' && scan::is_digit(d))) {
      token t = plain(Tok::integer, scan::digits_end(text_, pos_ + 1));
      t.value = scan::decimal_value(t.text);
      return t;
    }
    if (scan::is_letter(ch)) {
      std::size_t end = pos_ + 1;
      while (end < n && is_word_char(text_[end]))
        ++end;
      token t = plain(Tok::eof, end);
      if (keyword_of(t.text, t.kind))
        return t;
      parsing::lexer_error(util::format("invalid keyword [%s]", std::string(t.text)));
    }
    plain(Tok::eof, pos_ + 1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_)));
  }
  current_ = std::string_view();
  return {Tok::eof, 0, current_};
}

}  // namespace tavik::bcslexer
