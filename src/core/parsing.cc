/*
 * Tracks reading positions in a stack of contexts and turns errors into reports that carry them.
 * Lexers advance the top context token by token; a report takes the line, the column range and the
 * last token from it. A context must be pushed before a position update or a report, because an
 * empty stack ends in Failure. The number readers join in at the end: integer_of_text only returns
 * nullopt, and parse_int turns that into a report.
 */
#include "core/parsing.h"

#include <vector>

#include "core/failure.h"
#include "core/log.h"

namespace tavik::parsing {
namespace {

// Constant-initialised, so the lexers reach it once per token without the
// guard of a function-local static.
constinit std::vector<parse_context> g_contexts;

std::vector<parse_context>& contexts() { return g_contexts; }

constinit std::uint64_t g_reports_printed = 0;

}  // namespace

lexer_state::~lexer_state() {
  for (parse_context& c : contexts())
    if (c.lexer == this)
      c.lexer = nullptr;
}

void push_parse_context(std::string file, const lexer_state* lexer) {
  contexts().push_back({1, 0, 0, std::move(file), lexer, false});
}

void push_nested_context(std::string file, const lexer_state* lexer) {
  // `outer` refers into the stack, so the new entry is built from it before push_back can move the
  // elements. With column 12 and width 5 the nested text starts at column 7, where the enclosing
  // token began.
  const parse_context& outer = current_parse_context();
  contexts().push_back({outer.line, outer.column - outer.width, 0, std::move(file), lexer, true});
}

void pop_parse_context() {
  if (!contexts().empty())
    contexts().pop_back();
}

parse_context& current_parse_context() {
  if (contexts().empty()) {
    util::log_and_print("ERROR: no current parsing context\n");
    throw Failure("no current parsing context");
  }
  return contexts().back();
}

std::size_t parse_context_depth() { return contexts().size(); }

context_guard::context_guard(std::string file, const lexer_state* lexer, bool nested) {
  if (nested)
    push_nested_context(std::move(file), lexer);
  else
    push_parse_context(std::move(file), lexer);
}

context_guard::~context_guard() { pop(); }

void context_guard::pop() {
  if (active_)
    pop_parse_context();
  // Cleared so that the destructor does not pop a second context after an early pop.
  active_ = false;
}

void lex_newline() { lex_newline(current_parse_context()); }

void lex_tab() { lex_tab(current_parse_context()); }

void lex_update(const lexer_state& lexer) {
  parse_context& c = current_parse_context();
  c.lexer = &lexer;
  // From column 1, a 5-byte token leaves width 5 and column 6, which a report shows as columns
  // 1-5.
  lex_token(c, lexer.current_token().size());
}

void lex_update_multiline(const lexer_state& lexer) {
  parse_context& c = current_parse_context();
  c.lexer = &lexer;
  for (const char ch : lexer.current_token()) {
    if (ch == '\n') {
      lex_newline(c);
    } else {
      c.column += 1;
      c.width += 1;
    }
  }
}

std::string strip_quotes(std::string_view text) {
  // The outer two bytes are dropped without checking that they are quotes; a shorter text gives an
  // empty string.
  if (text.size() < 2)
    return std::string();
  return std::string(text.substr(1, text.size() - 2));
}

std::uint64_t reports_printed() { return g_reports_printed; }

void print_parse_error(std::string_view kind, std::string_view message) {
  const parse_context& x = current_parse_context();
  ++g_reports_printed;
  const std::string token = x.lexer ? std::string(x.lexer->current_token()) : std::string();
  util::log_and_print("\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", x.file,
                      std::string(kind), x.nested ? "WARNING" : "ERROR", x.line, x.column - x.width,
                      x.column - 1, token, std::string(message));
}

void report_parse_error(std::string_view kind, std::string_view message) {
  print_parse_error(kind, message);
  throw Parse_error();
}

void report_failed_parse(context_guard& guard, const std::string& file,
                         const std::exception& failure) {
  const std::string text = failure_text(failure);
  // The report reads the top context, so it has to come before the pop.
  print_parse_error("", text);
  guard.pop();
  util::log_and_print("ERROR: parsing [%s]: %s\n", file, text);
}

void lexer_error(std::string_view message) { report_parse_error("LEXER", message); }
void parse_error(std::string_view message) { report_parse_error("PARSE", message); }

int digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  // 99 is above every base used here, so a single `>= base` test also rejects bytes that are not
  // digits.
  return 99;
}

// "-0x1F" becomes negative, base 16 and "1F"; "0x" leaves no digits, and "017" stays decimal.
number_text split_number_text(std::string_view text) {
  number_text n{.negative = false, .base = 10, .digits = text};
  if (!n.digits.empty() && n.digits[0] == '-') {
    n.negative = true;
    n.digits.remove_prefix(1);
  }
  if (n.digits.size() >= 2 && n.digits[0] == '0') {
    const char p = n.digits[1];
    n.base = (p == 'x' || p == 'X')   ? 16
             : (p == 'o' || p == 'O') ? 8
             : (p == 'b' || p == 'B') ? 2
                                      : 10;
    if (n.base != 10)
      n.digits.remove_prefix(2);
  }
  return n;
}

std::optional<std::int64_t> integer_of_text(std::string_view whole) {
  const auto [negative, base, digits] = split_number_text(whole);
  if (digits.empty() || digit_value(digits[0]) >= base)
    return std::nullopt;
  // Hexadecimal, octal and binary texts may use all 64 bits (and wrap);
  // decimal texts must fit in a signed 64-bit number.
  const std::uint64_t limit =
      base == 10 ? static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0) : UINT64_MAX;
  const auto b = static_cast<std::uint64_t>(base);
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c == '_')
      continue;
    const int d = digit_value(c);
    if (d >= base)
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(d);
    // Tested before multiplying, so that value * b + digit cannot pass the limit. For a positive
    // decimal, 922337203685477580 followed by 7 is accepted, while a following 8 lowers the
    // quotient to 922337203685477579 and is refused.
    if (value > (limit - digit) / b)
      return std::nullopt;
    value = value * b + digit;
  }
  // Negating in unsigned arithmetic also handles -9223372036854775808, whose magnitude does not
  // fit a signed 64-bit number.
  const std::uint64_t bits = value;
  return static_cast<std::int64_t>(negative ? (0 - bits) : bits);
}

std::int32_t parse_int(std::string_view text) {
  const auto v = integer_of_text(text);
  if (!v)
    parse_error("Not An Integer");
  // Keeps the low 32 bits: 4294967295 becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
}

}  // namespace tavik::parsing
