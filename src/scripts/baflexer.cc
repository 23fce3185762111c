#include "scripts/baflexer.h"

#include "core/util.h"
#include "scripts/scan.h"

namespace tavik::baflexer {
namespace {

bool is_symbol_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-';
}

Tok word_kind(std::string_view w) {
  if (w == "IF")
    return Tok::IF;
  if (w == "THEN")
    return Tok::THEN;
  if (w == "END")
    return Tok::END;
  if (w == "RESPONSE")
    return Tok::RESPONSE;
  if (w == "ANYONE")
    return Tok::ANYONE;
  if (w == "ActionOverride")
    return Tok::ActionOverride;
  return Tok::symbol;
}

}  // namespace

token Lexer::make(Tok kind, std::size_t end) {
  current_ = text_.substr(pos_, end - pos_);
  pos_ = end;
  parsing::lex_update(*this);
  return {kind, 0, current_};
}

token Lexer::next() {
  if (!started_) {
    started_ = true;
    return {start_ == Start::script     ? Tok::start_script
            : start_ == Start::triggers ? Tok::start_triggers
                                        : Tok::start_actions,
            0, std::string_view()};
  }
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
      case ',':
        return make(Tok::comma, pos_ + 1);
      case '#':
        return make(Tok::hash, pos_ + 1);
      case '!':
        return make(Tok::bang, pos_ + 1);
      case '"':
      case '~': {
        const std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos)
          throw Failure("lexing: empty token");
        current_ = text_.substr(pos_, close + 1 - pos_);
        pos_ = close + 1;
        parsing::lex_update_multiline(*this);
        return {c == '"' ? Tok::string : Tok::tilde_string, 0,
                current_.substr(1, current_.size() - 2)};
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
    if (c == '@' && scan::is_digit(d)) {
      token t = make(Tok::trans_ref, scan::digits_end(text_, pos_ + 1));
      t.value = scan::decimal_value(t.text.substr(1));
      return t;
    }
    if (scan::is_letter(c)) {
      std::size_t end = pos_ + 1;
      while (end < text_.size() && is_symbol_char(text_[end]))
        ++end;
      token t = make(Tok::symbol, end);
      t.kind = word_kind(t.text);
      return t;
    }
    throw Failure("lexing: empty token");
  }
  current_ = std::string_view();
  return {Tok::eof, 0, current_};
}

}  // namespace tavik::baflexer
