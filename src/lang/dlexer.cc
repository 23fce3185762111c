#include "lang/dlexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/failure.h"
#include "core/log.h"

namespace tavik::dlexer {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(token_kind::END_OF_INPUT)>
    kTokenNames = {
#define TAVIK_D_TOKEN_NAME(name) #name,
        TAVIK_D_TOKENS(TAVIK_D_TOKEN_NAME)
#undef TAVIK_D_TOKEN_NAME
};

bool is_symbol_token(token_kind k) {
  switch (k) {
    case token_kind::LPAREN:
    case token_kind::RPAREN:
    case token_kind::EQUALS:
    case token_kind::EQUALSEQUALS:
    case token_kind::GT:
    case token_kind::GTE:
    case token_kind::LT:
    case token_kind::LTE:
    case token_kind::PLUS:
    case token_kind::MINUS:
    case token_kind::TIMES:
    case token_kind::DIVIDE:
      return true;
    default:
      return false;
  }
}

// The keyword table: open addressing over a power-of-two number of slots,
// hashed on the length and three of the bytes, so that a lookup costs a few
// byte reads and one comparison.
class keyword_table {
 public:
  keyword_table() {
    for (std::size_t i = 0; i < kTokenNames.size(); ++i) {
      const auto kind = static_cast<token_kind>(i);
      if (!is_symbol_token(kind))
        insert(kTokenNames[i], kind);
    }
    const std::pair<std::string_view, token_kind> aliases[] = {
        {"CHAIN", token_kind::CHAIN3},
        {"EXTEND", token_kind::EXTEND_BOTTOM},
        {"A_S_T", token_kind::ADD_STATE_TRIGGER},
        {"A_T_T", token_kind::ADD_TRANS_TRIGGER},
        {"I_C_T", token_kind::INTERJECT_COPY_TRANS},
        {"I_S_I", token_kind::IF_SIZE_IS},
        {"R_A_T", token_kind::REPLACE_ACTION_TEXT},
        {"R_B_B", token_kind::REPLACE_BCS_BLOCK},
        {"R_S_T", token_kind::REPLACE_STATE_TRIGGER},
        {"R_T_T", token_kind::REPLACE_TRIGGER_TEXT},
    };
    for (const auto& [word, kind] : aliases)
      insert(word, kind);
  }

  token_kind find(std::string_view word) const {
    if (word.empty())
      return token_kind::STRING;
    for (std::size_t i = slot_of(word);; i = (i + 1) % kSlots) {
      const slot& s = slots_[i];
      if (s.word.empty())
        return token_kind::STRING;
      if (same_word(s.word, word))
        return s.kind;
    }
  }

  const std::vector<std::string_view>& words() const { return words_; }

 private:
  static constexpr std::size_t kSlots = 512;  // more than four times the words
  struct slot {
    std::string_view word;
    token_kind kind = token_kind::STRING;
  };

  // Keywords are short: a byte loop beats a call of memcmp.
  static bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }

  static std::size_t slot_of(std::string_view word) {
    const auto byte = [word](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(word[i]));
    };
    const std::size_t n = word.size();
    return (n * 61 + byte(0) * 7 + byte(n / 2) * 131 + byte(n - 1) * 31) % kSlots;
  }

  void insert(std::string_view word, token_kind kind) {
    std::size_t i = slot_of(word);
    while (!slots_[i].word.empty())
      i = (i + 1) % kSlots;
    slots_[i] = {word, kind};
    words_.push_back(word);
  }

  std::array<slot, kSlots> slots_{};
  std::vector<std::string_view> words_;
};

// Built before main: the lexer looks a word up without a guard check.
const keyword_table kKeywords;

const keyword_table& keywords() { return kKeywords; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The bytes that continue a bare word, as a table: one load per byte.
constexpr std::array<bool, 256> kWordChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                     (c >= '0' && c <= '9') || c == '_' || c == '#' || c == '.' ||
                                     c == '-';
  return t;
}();
bool is_word_char(char c) { return kWordChars[static_cast<unsigned char>(c)]; }

// The number of a reference token: the decimal text after its first
// character, which must fit in 32 bits.
std::int32_t reference_number(std::string_view number) {
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  const auto out_of_range = [number] {
    return Failure(util::format("number out of range: %s", std::string(number)));
  };
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
      throw out_of_range();
  }
  if (negative)
    value = -value;
  if (value > INT32_MAX)
    throw out_of_range();
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string_view token_name(token_kind kind) {
  switch (kind) {
    case token_kind::END_OF_INPUT:
      return "EOF";
    case token_kind::STRING:
      return "STRING";
    case token_kind::SOUND:
      return "SOUND";
    case token_kind::STRING_REF:
      return "STRING_REF";
    case token_kind::TRANS_REF:
      return "TRANS_REF";
    case token_kind::FORCED_STRING_REF:
      return "FORCED_STRING_REF";
    default:
      return kTokenNames[static_cast<std::size_t>(kind)];
  }
}

token_kind keyword_token(std::string_view word) { return keywords().find(word); }

std::vector<std::string_view> keyword_words() {
  std::vector<std::string_view> words = keywords().words();
  std::sort(words.begin(), words.end());
  return words;
}

void d_lexer::match(std::size_t length) {
  start_ = pos_;
  length_ = length;
  pos_ += length;
}

parsing::parse_context& d_lexer::context() {
  if (context_ == nullptr)
    context_ = &parsing::current_parse_context();
  return *context_;
}

// A token without line breaks: the width is its length.
void d_lexer::advance(std::size_t length) {
  match(length);
  parsing::parse_context& c = context();
  c.lexer = this;
  c.width = static_cast<int>(length);
  c.column += c.width;
}

void d_lexer::newline() {
  match(1);
  parsing::parse_context& c = context();
  c.line += 1;
  c.column = 1;
  c.width = 0;
}

// A run of blanks, tabs, carriage returns, form feeds and line feeds, as if
// each had been a token of its own: a blank moves one column on with a
// width of 1, a tab to the next multiple of 8 leaving the width, a line
// feed starts a new line.
void d_lexer::blanks() {
  parsing::parse_context& c = context();
  const char* const text = input_.data();
  const std::size_t size = input_.size();
  std::size_t i = pos_;
  int line = c.line;
  int column = c.column;
  int width = c.width;
  bool any_blank = false;
  for (; i < size; ++i) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\r' || ch == '\f') {
      column += 1;
      width = 1;
      any_blank = true;
    } else if (ch == '\t') {
      column = column - column % 8 + 8;
    } else if (ch == '\n') {
      line += 1;
      column = 1;
      width = 0;
    } else {
      break;
    }
  }
  c.line = line;
  c.column = column;
  c.width = width;
  if (any_blank)
    c.lexer = this;
  start_ = i - 1;
  length_ = 1;
  pos_ = i;
}

// After "/*": runs to the matching "*/"; inner "/*" nest. Kept iterative so
// that deeply nested comments cannot exhaust the stack. Every byte but a
// line feed counts as one column, delimiters as two.
void d_lexer::block_comment() {
  parsing::parse_context& c = context();
  const std::size_t size = input_.size();
  std::size_t depth = 1;
  std::size_t i = pos_;
  std::size_t last = 1;  // the length of the piece matched last
  int line = c.line;
  int column = c.column;
  int width = c.width;
  bool on_text = false;
  while (depth > 0) {
    if (i >= size) {
      c.line = line;
      c.column = column;
      c.width = width;
      if (on_text)
        c.lexer = this;
      pos_ = i;
      match(0);
      parsing::lexer_error("unterminated comment");
    }
    // Most of a comment is plain text: a byte other than '*', '/' and a line
    // feed moves one column on.
    const std::size_t plain = i;
    while (i < size && input_[i] != '*' && input_[i] != '/' && input_[i] != '\n')
      ++i;
    if (i > plain) {
      last = 1;
      column += static_cast<int>(i - plain);
      width = 1;
      on_text = true;
      continue;
    }
    const char ch = input_[i];
    const char next = i + 1 < size ? input_[i + 1] : '\0';
    if ((ch == '*' && next == '/') || (ch == '/' && next == '*')) {
      depth = ch == '*' ? depth - 1 : depth + 1;
      last = 2;
      column += 2;
      width = 2;
      on_text = true;
    } else if (ch == '\n') {
      last = 1;
      line += 1;
      column = 1;
      width = 0;
    } else {
      last = 1;
      column += 1;
      width = 1;
      on_text = true;
    }
    i += last;
  }
  c.line = line;
  c.column = column;
  c.width = width;
  if (on_text)
    c.lexer = this;
  start_ = i - last;
  length_ = last;
  pos_ = i;
}

// After "//": skips to the line feed. A run of n characters updated one by
// one leaves the column n further on and a width of 1.
void d_lexer::line_comment() {
  const std::size_t end = input_.find('\n', pos_);
  const std::size_t stop = end == std::string_view::npos ? input_.size() : end;
  if (stop > pos_) {
    const std::size_t run = stop - pos_;
    parsing::parse_context& c = context();
    pos_ = stop - 1;
    match(1);
    c.lexer = this;
    c.column += static_cast<int>(run);
    c.width = 1;
  }
  if (pos_ < input_.size())
    newline();
}

// A text between `input_[pos_]` and the next `close`; false when there is no
// closing delimiter (the opening character is then an invalid character).
// Each line feed of the text starts a new line; every other byte adds 1 to
// the column and the width (the width is not reset first).
bool d_lexer::quoted(char close, token_kind kind, token& out) {
  const std::size_t end = input_.find(close, pos_ + 1);
  if (end == std::string_view::npos)
    return false;
  match(end + 1 - pos_);
  parsing::parse_context& c = context();
  c.lexer = this;
  const std::string_view text = input_.substr(start_, length_);
  const void* first_newline = std::memchr(text.data(), '\n', text.size());
  if (first_newline == nullptr) {
    c.column += static_cast<int>(length_);
    c.width += static_cast<int>(length_);
  } else {
    const std::size_t last_newline = text.rfind('\n');
    const auto rest = static_cast<int>(length_ - last_newline - 1);
    c.line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    c.column = 1 + rest;
    c.width = rest;
  }
  out.kind = kind;
  out.text.assign(input_.substr(start_ + 1, length_ - 2));
  return true;
}

bool d_lexer::reference(token_kind kind, bool allow_minus, token& out) {
  std::size_t i = pos_ + 1;
  if (allow_minus && i < input_.size() && input_[i] == '-')
    ++i;
  const std::size_t digits = i;
  while (i < input_.size() && is_digit(input_[i]))
    ++i;
  if (i == digits)
    return false;
  advance(i - pos_);
  out.kind = kind;
  out.number = reference_number(input_.substr(start_ + 1, length_ - 1));
  return true;
}

token d_lexer::next() {
  context_ = nullptr;
  token t;
  scan(t);
  if (record_ != nullptr)
    record_->push_back({t.kind, start_, length_});
  return t;
}

void d_lexer::word(token& out) {
  const char first = input_[pos_];
  std::size_t i = pos_ + 1;
  while (i < input_.size() && is_word_char(input_[i]))
    ++i;
  advance(i - pos_);
  const std::string_view w = current_token();
  out.kind = (first >= 'A' && first <= 'Z') ? kKeywords.find(w) : token_kind::STRING;
  if (out.kind == token_kind::STRING)
    out.text.assign(w);
}

void d_lexer::scan(token& out) {
  for (;;) {
    if (pos_ >= input_.size()) {
      start_ = pos_;
      length_ = 0;
      out.kind = token_kind::END_OF_INPUT;
      return;
    }
    const char c = input_[pos_];
    const char n = pos_ + 1 < input_.size() ? input_[pos_ + 1] : '\0';
    auto symbol = [&](std::size_t length, token_kind kind) {
      advance(length);
      out.kind = kind;
    };
    switch (c) {
      case ' ':
      case '\r':
      case '\f':
      case '\t':
      case '\n':
        blanks();
        continue;
      case '/':
        if (n == '*') {
          advance(2);
          block_comment();
          continue;
        }
        if (n == '/') {
          advance(2);
          line_comment();
          continue;
        }
        return symbol(1, token_kind::DIVIDE);
      case '(':
        return symbol(1, token_kind::LPAREN);
      case ')':
        return symbol(1, token_kind::RPAREN);
      case '+':
        return symbol(1, token_kind::PLUS);
      case '-':
        return symbol(1, token_kind::MINUS);
      case '*':
        return symbol(1, token_kind::TIMES);
      case '=':
        return n == '=' ? symbol(2, token_kind::EQUALSEQUALS) : symbol(1, token_kind::EQUALS);
      case '>':
        return n == '=' ? symbol(2, token_kind::GTE) : symbol(1, token_kind::GT);
      case '<':
        return n == '=' ? symbol(2, token_kind::LTE) : symbol(1, token_kind::LT);
      case '[':
        if (quoted(']', token_kind::SOUND, out))
          return;
        break;
      case '~':
      case '"':
        if (quoted(c, token_kind::STRING, out))
          return;
        break;
      case '#':
        if (reference(token_kind::STRING_REF, true, out))
          return;
        break;
      case '!':
        if (reference(token_kind::FORCED_STRING_REF, true, out))
          return;
        break;
      case '@':
        if (reference(token_kind::TRANS_REF, false, out))
          return;
        break;
      default:
        if (is_letter(c) || is_digit(c)) {
          word(out);
          return;
        }
        break;
    }
    // Any other character.
    match(1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_token())));
  }
}

}  // namespace tavik::dlexer
