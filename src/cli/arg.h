// A small general-purpose command-line parser: an ordered option table whose
// entries carry their kind, help text and handler. The usage listing is
// printed from the same table, so the help and the parser cannot disagree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavik::cli {

struct arg_action {
  std::function<void()> run;
};
struct arg_set {
  bool* flag;
};
struct arg_clear {
  bool* flag;
};
struct arg_text {
  std::function<void(const std::string&)> take;
};
struct arg_integer {
  std::function<void(std::int64_t)> take;
};
// Takes every remaining argument, in order; parsing ends there.
struct arg_rest {
  std::function<void(const std::string&)> take;
};
using arg_kind = std::variant<arg_action, arg_set, arg_clear, arg_text, arg_integer, arg_rest>;

struct option_entry {
  std::string key;  // empty: a section heading that never matches
  arg_kind kind;
  std::string help;
};

// How parsing stopped early; the caller exits with `exit_code`.
struct arg_stop {
  int exit_code;
};

// Parses argv[1..] against the table. Options go to their handlers, other
// arguments to `file_argument`, which returns false for an argument it
// rejects (after printing why): the usage follows and the exit code is 1.
// An unknown option, a wrong or a missing argument prints its one-line error
// and the usage to standard error; the exit code is 0 after -help/--help and
// 2 otherwise.
std::optional<arg_stop> parse_arguments(
    const std::vector<std::string>& argv, const std::vector<option_entry>& table,
    const std::function<bool(const std::string&)>& file_argument, const std::string& usage_heading);

// The usage heading, then "  key help" per entry and the two help lines, to
// standard error. Unless TERM is "xterm", pauses for ENTER after the first
// 10 entries and after every 11 more.
void print_usage(const std::vector<option_entry>& table, const std::string& usage_heading);

}  // namespace tavik::cli
