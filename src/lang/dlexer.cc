#include "lang/dlexer.h"

#include <array>
#include <cstring>
#include <unordered_map>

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

using keyword_map = std::unordered_map<std::string_view, token_kind>;

keyword_map build_keywords() {
  keyword_map map;
  for (std::size_t i = 0; i < kTokenNames.size(); ++i) {
    const auto kind = static_cast<token_kind>(i);
    if (!is_symbol_token(kind))
      map.emplace(kTokenNames[i], kind);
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
    map.emplace(word, kind);
  return map;
}

const keyword_map& keywords() {
  static const keyword_map map = build_keywords();
  return map;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '.' || c == '-';
}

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

token_kind keyword_token(std::string_view word) {
  const auto& map = keywords();
  const auto it = map.find(word);
  return it == map.end() ? token_kind::STRING : it->second;
}

std::size_t keyword_count() { return keywords().size(); }

void d_lexer::match(std::size_t length) {
  start_ = pos_;
  length_ = length;
  pos_ += length;
}

// After "/*": runs to the matching "*/"; inner "/*" nest. Kept iterative so
// that deeply nested comments cannot exhaust the stack.
void d_lexer::block_comment() {
  std::size_t depth = 1;
  while (depth > 0) {
    if (pos_ >= input_.size()) {
      start_ = pos_;
      length_ = 0;
      parsing::lexer_error("unterminated comment");
    }
    const char c = input_[pos_];
    const char n = pos_ + 1 < input_.size() ? input_[pos_ + 1] : '\0';
    if (c == '*' && n == '/') {
      match(2);
      parsing::lex_update(*this);
      --depth;
    } else if (c == '/' && n == '*') {
      match(2);
      parsing::lex_update(*this);
      ++depth;
    } else if (c == '\n') {
      match(1);
      parsing::lex_newline();
    } else {
      match(1);
      parsing::lex_update(*this);
    }
  }
}

// After "//": skips to the line feed. A run of n characters updated one by
// one leaves the column n further on and a width of 1.
void d_lexer::line_comment() {
  const std::size_t end = input_.find('\n', pos_);
  const std::size_t stop = end == std::string_view::npos ? input_.size() : end;
  if (stop > pos_) {
    const std::size_t run = stop - pos_;
    parsing::parse_context& c = parsing::current_parse_context();
    pos_ = stop - 1;
    match(1);
    c.lexer = this;
    c.column += static_cast<int>(run);
    c.width = 1;
  }
  if (pos_ < input_.size()) {
    match(1);
    parsing::lex_newline();
  }
}

// A text between `input_[pos_]` and the next `close`; false when there is no
// closing delimiter (the opening character is then an invalid character).
bool d_lexer::quoted(char close, token_kind kind, token& out) {
  const std::size_t end = input_.find(close, pos_ + 1);
  if (end == std::string_view::npos)
    return false;
  match(end + 1 - pos_);
  parsing::lex_update_multiline(*this);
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
  match(i - pos_);
  parsing::lex_update(*this);
  out.kind = kind;
  out.number = reference_number(input_.substr(start_ + 1, length_ - 1));
  return true;
}

token d_lexer::next() {
  token t = scan();
  if (record_ != nullptr)
    record_->push_back({t.kind, start_, length_});
  return t;
}

token d_lexer::scan() {
  token out;
  for (;;) {
    if (pos_ >= input_.size()) {
      start_ = pos_;
      length_ = 0;
      out.kind = token_kind::END_OF_INPUT;
      return out;
    }
    const char c = input_[pos_];
    const char n = pos_ + 1 < input_.size() ? input_[pos_ + 1] : '\0';
    auto symbol = [&](std::size_t length, token_kind kind) {
      match(length);
      parsing::lex_update(*this);
      out.kind = kind;
      return out;
    };
    switch (c) {
      case ' ':
      case '\r':
      case '\f':
        match(1);
        parsing::lex_update(*this);
        continue;
      case '\t':
        match(1);
        parsing::lex_tab();
        continue;
      case '\n':
        match(1);
        parsing::lex_newline();
        continue;
      case '/':
        if (n == '*') {
          match(2);
          parsing::lex_update(*this);
          block_comment();
          continue;
        }
        if (n == '/') {
          match(2);
          parsing::lex_update(*this);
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
          return out;
        break;
      case '~':
      case '"':
        if (quoted(c, token_kind::STRING, out))
          return out;
        break;
      case '#':
        if (reference(token_kind::STRING_REF, true, out))
          return out;
        break;
      case '!':
        if (reference(token_kind::FORCED_STRING_REF, true, out))
          return out;
        break;
      case '@':
        if (reference(token_kind::TRANS_REF, false, out))
          return out;
        break;
      default:
        if (is_letter(c) || is_digit(c)) {
          std::size_t i = pos_ + 1;
          while (i < input_.size() && is_word_char(input_[i]))
            ++i;
          match(i - pos_);
          parsing::lex_update(*this);
          const std::string_view word = current_token();
          out.kind = (c >= 'A' && c <= 'Z') ? keyword_token(word) : token_kind::STRING;
          if (out.kind == token_kind::STRING)
            out.text.assign(word);
          return out;
        }
        break;
    }
    // Any other character.
    match(1);
    parsing::lexer_error(util::format("invalid character [%s]", std::string(current_token())));
  }
}

}  // namespace tavik::dlexer
