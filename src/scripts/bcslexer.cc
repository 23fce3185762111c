/*
 * Cuts compiled script text into tokens and reports their lengths to the shared parse context,
 * which keeps the position. `next` walks on from pos_, skips blanks and comments, and fills the
 * single token_ that it returns by reference, so a caller must copy what it needs before the next
 * call. `take` moves pos_, current_ and token_ together. `integers` is a shortcut for runs of
 * numbers that advances pos_ by itself and falls back on `next` for other input.
 */
#include "scripts/bcslexer.h"

#include <string>

#include "core/log.h"
#include "scripts/scan.h"

namespace tavik::bcslexer {
namespace {

// A word is read whole before it is compared, so "SC1" is an invalid keyword, not SC followed by
// the number 1.
bool is_word_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

bool keyword_of(std::string_view w, Tok& out) {
  if (w.size() != 2)
    return false;
  // The two letters are packed into one number, 'S' << 8 | 'C' being 83 * 256 + 67 = 21315; the
  // size check above keeps w[1] in range.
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

const token& Lexer::take(Tok kind, std::size_t end) {
  const char* start = text_.data() + pos_;
  const std::size_t length = end - pos_;
  current_ = std::string_view(start, length);
  pos_ = end;
  token_.kind = kind;
  token_.value = 0;
  token_.text = std::string_view(start, length);
  return token_;
}

// The position is kept with the shared bookkeeping on the current context,
// looked up once per token instead of once per update. Token fields are
// built from local values, not read back from what was just stored.
const token& Lexer::next() {
  parsing::parse_context& c = parsing::current_parse_context();
  c.lexer = this;
  const auto plain = [&](Tok kind, std::size_t end) -> const token& {
    // The length must be reported before `take` moves pos_; afterwards it would be 0.
    parsing::lex_token(c, end - pos_);
    return take(kind, end);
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
      std::size_t end = pos_;
      std::uint32_t v = 0;
      // Unsigned arithmetic wraps at 2^32 instead of overflowing, so 4294967295 ends up as -1.
      while (end < n && scan::is_digit(text_[end]))
        v = v * 10u + static_cast<std::uint32_t>(text_[end++] - '0');
      plain(Tok::integer, end);
      token_.value = static_cast<std::int32_t>(v);
      return token_;
    }
    const char d = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    switch (ch) {
      case '\r':
      case '\f': {
        // The run stops before a line feed, so in a CR LF pair the branch above still counts the
        // line. The eof kind is a placeholder here, as the loop goes on to the next token.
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
        const std::size_t open = pos_;
        // The whole quoted span has to be the current token while the position is updated, as a
        // string may cross lines; the delimiters are cut from the token's text afterwards.
        take(Tok::string, close + 1);
        parsing::lex_update_multiline(*this);
        token_.text = text_.substr(open + 1, close - open - 1);
        return token_;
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
      take(Tok::eof, end == std::string_view::npos ? n : end);
      parsing::lex_update_multiline(*this);
      if (end == std::string_view::npos)
        parsing::lexer_error("unterminated comment");
      continue;
    }
    if (scan::is_digit(ch) || (ch == '-' && scan::is_digit(d))) {
      const std::size_t start = pos_;
      plain(Tok::integer, scan::digits_end(text_, pos_ + 1));
      token_.value = scan::decimal_value(text_.substr(start, pos_ - start));
      return token_;
    }
    if (scan::is_letter(ch)) {
      std::size_t end = pos_ + 1;
      while (end < n && is_word_char(text_[end]))
        ++end;
      const std::size_t start = pos_;
      // This goes first because it sets the kind, which keyword_of then replaces through its
      // reference.
      plain(Tok::eof, end);
      if (keyword_of(text_.substr(start, end - start), token_.kind))
        return token_;
      parsing::lexer_error(util::format("invalid keyword [%s]", std::string(current_)));
    }
    plain(Tok::eof, pos_ + 1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_)));
  }
  // pos_ stays at the end, so further calls give eof again.
  current_ = std::string_view();
  token_.kind = Tok::eof;
  token_.value = 0;
  token_.text = std::string_view();
  return token_;
}

void Lexer::skip_to_end() {
  // Just the lexer's own state moves to the end; the position in the parse context is left as it
  // was.
  pos_ = text_.size();
  current_ = std::string_view();
  token_ = token{};
}

// The plain integers (digits after blanks) are read here, as the first
// branch of `next` reads them; any other token is left to `next`, and a
// negative integer it finds goes on the run.
int Lexer::integers(std::int32_t* out, int capacity, int limit) {
  parsing::parse_context& c = parsing::current_parse_context();
  const std::size_t n = text_.size();
  int count = 0;
  const auto store = [&](std::int32_t v) {
    // Values past `capacity` are counted but not stored: 20 integers with capacity 14 store 14 and
    // return 20, which lets the parser report the real length.
    if (count < capacity)
      out[count] = v;
    ++count;
  };
  store(token_.value);
  while (count < limit) {
    std::size_t digits = pos_;
    while (digits < n && text_[digits] == ' ')
      ++digits;
    if (digits == n || !scan::is_digit(text_[digits])) {
      // `next` has already made the token after the run current, so this path returns without the
      // call at the bottom.
      if (next().kind != Tok::integer)
        return count;
      store(token_.value);
      continue;
    }
    std::size_t end = digits;
    std::uint32_t v = 0;
    while (end < n && scan::is_digit(text_[end]))
      v = v * 10u + static_cast<std::uint32_t>(text_[end++] - '0');
    if (digits > pos_)
      parsing::lex_token(c, digits - pos_);
    parsing::lex_token(c, end - digits);
    pos_ = end;
    store(static_cast<std::int32_t>(v));
  }
  // The digit branch moves pos_ without updating token_ or current_, so a run that stops at
  // `limit` needs this call to make the token after it current.
  next();
  return count;
}

}  // namespace tavik::bcslexer
