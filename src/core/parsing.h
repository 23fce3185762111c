// Parse contexts: every lexer and parser of the program reports positions
// through a stack of these, and every lexical or syntax error is printed in
// one format with the file, line, column range and the token near the error.
// A text embedded in a file (a script inside a dialogue) gets a nested
// context that continues the enclosing file's position.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/failure.h"
#include "core/stats.h"

namespace tavik::parsing {

// The parse failure that ends a parse after its report; shown as Parsing.Parse_error.
struct Parse_error : error {
  Parse_error() : error("Parsing.Parse_error") {}
  std::string text() const override { return "Parsing.Parse_error"; }
};

// What a context needs of a lexer: the text of the token read last. A lexer
// that is destroyed while a context still points at it is forgotten by that
// context, so a later report shows no near text instead of reading freed
// memory.
struct lexer_state {
  lexer_state() = default;
  lexer_state(const lexer_state&) = default;
  lexer_state& operator=(const lexer_state&) = default;
  virtual ~lexer_state();
  virtual std::string_view current_token() const = 0;
};

struct parse_context {
  int line = 1;
  int column = 0;
  int width = 0;
  std::string file;
  const lexer_state* lexer = nullptr;  // not owned; may be null before the first token
  bool nested = false;
};

void push_parse_context(std::string file, const lexer_state* lexer);
// Pushes a nested context for a text embedded at the token being processed:
// the current line, the current column minus its width, width 0.
void push_nested_context(std::string file, const lexer_state* lexer);
void pop_parse_context();
// The top context. With an empty stack prints "ERROR: no current parsing
// context" and throws Failure.
parse_context& current_parse_context();
// Number of contexts on the stack (for tests and guards).
std::size_t parse_context_depth();

// Pops the context it pushed when it goes out of scope, on success or failure.
class context_guard {
 public:
  context_guard(std::string file, const lexer_state* lexer, bool nested = false);
  ~context_guard();
  context_guard(const context_guard&) = delete;
  context_guard& operator=(const context_guard&) = delete;
  // Pops now instead of at scope exit.
  void pop();

 private:
  bool active_ = true;
};

// A line feed: the next line starts at column 1 with width 0.
void lex_newline();
// A tab: the column moves to the next multiple of 8.
void lex_tab();
// The same on a context the lexer already holds: a lexer that updates the
// position many times per token looks the current context up once.
inline void lex_newline(parse_context& c) {
  c.line += 1;
  c.column = 1;
  c.width = 0;
}
inline void lex_tab(parse_context& c) { c.column = c.column - c.column % 8 + 8; }
// A token of `length` bytes without line breaks: width = length, column += width.
inline void lex_token(parse_context& c, std::size_t length) {
  c.width = static_cast<int>(length);
  c.column += c.width;
}
// A token without line breaks: width = its length, column += width.
void lex_update(const lexer_state& lexer);
// A token that may span lines: each line feed starts a new line; every other
// byte adds 1 to column and width (width is not reset first).
void lex_update_multiline(const lexer_state& lexer);

// What a parse under `parse_timed` does when its parser fails.
enum class failed_parse {
  pass_on,  // pops the context and passes the failure on
  report,   // for a failure F: the common report with an empty kind and F's
            // text, the context popped, then "ERROR: parsing [file]: F";
            // then passes F on
};

// A failure F that ended a parse of `file`: the common report with an empty
// kind and F's text, `guard` popped, then "ERROR: parsing [file]: F".
void report_failed_parse(context_guard& guard, const std::string& file,
                         const std::exception& failure);

// Runs `parse()` with a context for `file` over `lexer` pushed, as a step of
// the timing category `label`, pops the context and returns the result. A
// failure is handled as `on_failure` says and passed on; the timing step
// keeps the rule of stats::scoped_step.
// REQUIRES: `lexer` outlives the call.
template <class F>
auto parse_timed(std::string_view label, const std::string& file, const lexer_state& lexer,
                 F&& parse, failed_parse on_failure = failed_parse::pass_on) {
  context_guard guard(file, &lexer);
  try {
    auto result = stats::stats_time(label, std::forward<F>(parse));
    guard.pop();
    return result;
  } catch (const std::exception& e) {
    if (on_failure == failed_parse::report)
      report_failed_parse(guard, file, e);
    throw;
  }
}

std::string strip_quotes(std::string_view text);

// Prints "\n[file] KIND ERROR|WARNING at line L column A-B\nNear Text: T\n\tM\n"
// for the current context.
void print_parse_error(std::string_view kind, std::string_view message);
// How many reports print_parse_error has printed in this run: a caller
// compares it before and after a parse to learn whether the parse was quiet.
std::uint64_t reports_printed();
// print_parse_error, then throws Parse_error.
[[noreturn]] void report_parse_error(std::string_view kind, std::string_view message);
[[noreturn]] void lexer_error(std::string_view message);
[[noreturn]] void parse_error(std::string_view message);

// The value of a digit character in bases up to 36; 99 for any other byte.
int digit_value(char c);
// An integer text split into its optional "-", its base (a 0x, 0o or 0b
// prefix in any case, else 10) and the digits after them, unchecked.
struct number_text {
  bool negative;
  int base;
  std::string_view digits;
};
number_text split_number_text(std::string_view text);

// An optional "-", then decimal digits, or 0x/0o/0b and digits of that base
// (any case); "_" after the first digit is skipped. nullopt when the text is
// not such a number or does not fit in 64 bits.
std::optional<std::int64_t> integer_of_text(std::string_view text);
// `integer_of_text` wrapped to 32 bits; parse_error("Not An Integer") otherwise.
std::int32_t parse_int(std::string_view text);

}  // namespace tavik::parsing
