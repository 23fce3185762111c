// A small general-purpose command-line parser: an ordered option table whose
// entries carry their kind, help text and handler. The usage listing is
// printed from the same table, so the help and the parser cannot disagree.
#pragma once

#include <cstdint>
#include <cstdio>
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
// 2 otherwise; --help's usage goes to standard output.
std::optional<arg_stop> parse_arguments(
    const std::vector<std::string>& argv, const std::vector<option_entry>& table,
    const std::function<bool(const std::string&)>& file_argument, const std::string& usage_heading);

// The usage heading, then "  key help" per entry, the two help lines, the
// --version line and the exit statuses, to `channel` (standard output for
// --help, standard error after an error). Unless TERM is "xterm", pauses for
// ENTER after the first 10 entries and after every 11 more.
void print_usage(const std::vector<option_entry>& table, const std::string& usage_heading,
                 std::FILE* channel = stderr);

// Like -help and --help, an option the table does not hold: prints
// version_line() to standard output and stops with exit code 0.
inline constexpr const char* kVersionOption = "--version";
// "tavik 105\n"
std::string version_line();

// The end of the usage listing.
inline constexpr const char* kExitStatusHelp =
    "\nExit status: 0 when everything asked for was done (warnings do not count);\n"
    "1 when anything failed (an ERROR was reported, a file argument did not compile\n"
    "or decompile, a --biff-get name or --string number could not be produced, a\n"
    "component failed to install or uninstall, a string table could not be written),\n"
    "and for an unknown file argument; 2 for an option error.\n";

}  // namespace tavik::cli
