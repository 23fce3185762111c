/*
 * Splits BAF source into tokens for a parser that calls next() repeatedly. The first call returns
 * a start token chosen by `start_`, telling the grammar whether a script, triggers or actions
 * follow; later calls skip blanks and comments and return one token each, then eof. Alongside, the
 * line and column bookkeeping of the current parse context is advanced for all text consumed,
 * skipped text included.
 */
#include "scripts/baflexer.h"

#include "core/failure.h"
#include "scripts/scan.h"

namespace tavik::baflexer {
namespace {

// Characters allowed after the first letter of a word. Because # and - are among them, "A#B-1" is
// one symbol, whereas a # that starts a token is Tok::hash.
bool is_symbol_char(char c) {
  return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-';
}

// Compares the whole word and its case: "if" and "IFX" are plain symbols. Words such as OR and
// trigger names are symbols too.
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

// Makes [pos_, end) the current token and moves pos_ to `end`, so callers that need the old
// position must save it first. The same token_ is reused each time: the returned reference shows
// the next token after the next call, and its text is a view into the source.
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
// looked up once per token. The context is looked up again on every call
// because the parser's actions may push and pop contexts (reading an IDS
// file) between tokens. Token fields are built from local values, not read
// back from what was just stored.
const token& Lexer::next() {
  if (!started_) {
    started_ = true;
    token_.kind = start_ == Start::script     ? Tok::start_script
                  : start_ == Start::triggers ? Tok::start_triggers
                                              : Tok::start_actions;
    token_.value = 0;
    token_.text = std::string_view();
    return token_;
  }
  parsing::parse_context& c = parsing::current_parse_context();
  c.lexer = this;
  const auto plain = [&](Tok kind, std::size_t end) -> const token& {
    // Must precede take(), which moves pos_ and would make this length 0.
    parsing::lex_token(c, end - pos_);
    return take(kind, end);
  };
  const std::size_t n = text_.size();
  while (pos_ < n) {
    const char ch = text_[pos_];
    const char d = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    switch (ch) {
      case ' ':
      case '\r':
      case '\f': {
        std::size_t end = pos_ + 1;
        while (end < n && (text_[end] == ' ' || text_[end] == '\r' || text_[end] == '\f'))
          ++end;
        // The eof kind is a placeholder for skipped text. The loop goes on and a later token
        // overwrites it, so the parser does not see it.
        plain(Tok::eof, end);
        continue;
      }
      case '\t':
        ++pos_;
        parsing::lex_tab(c);
        continue;
      case '\n':
        ++pos_;
        parsing::lex_newline(c);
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
      case ',':
        return plain(Tok::comma, pos_ + 1);
      case '#':
        return plain(Tok::hash, pos_ + 1);
      case '!':
        return plain(Tok::bang, pos_ + 1);
      case '"':
      case '~': {
        // Only the opening character closes the text, so ~ strings may hold " and the reverse.
        // There are no escapes.
        const std::size_t close = text_.find(ch, pos_ + 1);
        if (close == std::string_view::npos)
          throw Failure("lexing: empty token");
        const std::size_t open = pos_;
        take(ch == '"' ? Tok::string : Tok::tilde_string, close + 1);
        if (current_.find('\n') == std::string_view::npos) {
          // What lex_update_multiline does to a text on one line.
          c.column += static_cast<int>(current_.size());
          c.width += static_cast<int>(current_.size());
        } else {
          parsing::lex_update_multiline(*this);
        }
        // The position counts the delimiters but the token's text leaves them out: "ab" in quotes
        // advances the column by 4 and yields ab.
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
      // An unterminated comment is consumed to the end of the text and the position updated before
      // the error is raised.
      take(Tok::eof, end == std::string_view::npos ? n : end);
      parsing::lex_update_multiline(*this);
      if (end == std::string_view::npos)
        parsing::lexer_error("unterminated comment");
      continue;
    }
    // A minus belongs to the number only when a digit follows directly, so "5-3" gives the
    // integers 5 and -3. A minus that starts anything else ends in the failure below.
    if (scan::is_digit(ch) || (ch == '-' && scan::is_digit(d))) {
      const std::size_t start = pos_;
      plain(Tok::integer, scan::digits_end(text_, pos_ + 1));
      token_.value = scan::decimal_value(text_.substr(start, pos_ - start));
      return token_;
    }
    if (ch == '@' && scan::is_digit(d)) {
      const std::size_t start = pos_;
      plain(Tok::trans_ref, scan::digits_end(text_, pos_ + 1));
      // Skips the @ for the value: "@12" has the value 12, while its text keeps the @.
      token_.value = scan::decimal_value(text_.substr(start + 1, pos_ - start - 1));
      return token_;
    }
    if (scan::is_letter(ch)) {
      std::size_t end = pos_ + 1;
      while (end < n && is_symbol_char(text_[end]))
        ++end;
      return plain(word_kind(text_.substr(pos_, end - pos_)), end);
    }
    throw Failure("lexing: empty token");
  }
  // pos_ stays at the end, so further calls return eof again.
  current_ = std::string_view();
  token_.kind = Tok::eof;
  token_.value = 0;
  token_.text = std::string_view();
  return token_;
}

}  // namespace tavik::baflexer
