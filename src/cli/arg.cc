/*
 * Walks the argument vector once from left to right and runs an option's handler as soon as the
 * option is met, so handlers that ran before a bad argument have already taken effect when parsing
 * stops. parse_arguments finds the entry in the caller's table, and the entry's kind decides
 * whether the next argument is its value. Each early stop except --version prints the listing
 * through print_usage, which may wait for the user on standard input.
 */
#include "cli/arg.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/parsing.h"

namespace tavik::cli {
namespace {

void to_stderr(const std::string& text) { util::write_channel(stderr, text); }

bool is_xterm() {
  // getenv returns null when TERM is unset, and a string_view must not be built from null. The
  // match is exact, so "xterm-256color" still gets the pauses.
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term) == "xterm";
}

void wait_for_enter(std::FILE* channel) {
  util::write_channel(channel, "\n\t\tPress Enter For More Options\n");
  // A null stream flushes every open output stream, so the prompt shows before the read blocks.
  std::fflush(nullptr);
  std::string line;
  std::getline(std::cin, line);
}

const option_entry* find_option(const std::vector<option_entry>& table, const std::string& key) {
  for (const auto& e : table)
    if (!e.key.empty() && e.key == key)
      return &e;
  return nullptr;
}

}  // namespace

std::string version_line() { return util::format("tavik %s\n", util::kVersion); }

void print_usage(const std::vector<option_entry>& table, const std::string& usage_heading,
                 std::FILE* channel) {
  const auto put = [channel](const std::string& text) { util::write_channel(channel, text); };
  put(usage_heading + "\n");
  const bool pause = !is_xterm();
  int counter = 0;
  for (const auto& e : table) {
    // Headings count too. With 25 entries the pauses come before the 11th and the 22nd: the entry
    // printed right after a pause is not counted, because the reset follows its increment.
    ++counter;
    if (counter > 10 && pause) {
      wait_for_enter(channel);
      counter = 0;
    }
    put(util::format("  %s %s\n", e.key, e.help));
  }
  put("  -help\t\tdisplay this list of options\n");
  put("  --help\tdisplay this list of options\n");
  put(util::format("  %s\tprint \"tavik %s\" and exit\n", kVersionOption, util::kVersion));
  put(kExitStatusHelp);
}

std::optional<arg_stop> parse_arguments(
    const std::vector<std::string>& argv, const std::vector<option_entry>& table,
    const std::function<bool(const std::string&)>& file_argument,
    const std::string& usage_heading) {
  const std::string program = argv.empty() ? std::string("tavik") : argv[0];
  const auto stop = [&](const std::string& line, bool help) {
    if (!line.empty())
      to_stderr(line);
    print_usage(table, usage_heading, help ? stdout : stderr);
    return arg_stop{help ? 0 : 2};
  };
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s.empty() || s[0] != '-') {
      if (!file_argument(s)) {
        print_usage(table, usage_heading);
        return arg_stop{1};
      }
      continue;
    }
    // Tested before the table, so an entry with this key would never run; -help and --help are
    // tested only after the lookup fails.
    if (s == kVersionOption) {
      util::write_channel(stdout, version_line());
      return arg_stop{0};
    }
    const option_entry* entry = find_option(table, s);
    if (entry == nullptr) {
      const bool help = s == "-help" || s == "--help";
      return stop(help ? "" : util::format("%s: unknown option `%s'.\n", program, s), help);
    }
    const bool has_next = i + 1 < argv.size();
    const std::string missing = util::format("%s: option `%s' needs an argument.\n", program, s);
    if (const auto* a = std::get_if<arg_action>(&entry->kind)) {
      a->run();
    } else if (const auto* f = std::get_if<arg_set>(&entry->kind)) {
      *f->flag = true;
    } else if (const auto* c = std::get_if<arg_clear>(&entry->kind)) {
      *c->flag = false;
    } else if (const auto* t = std::get_if<arg_text>(&entry->kind)) {
      if (!has_next)
        return stop(missing, false);
      // Stepping i consumes the value, so the loop does not read it again; a value that starts
      // with '-' is taken as it is.
      t->take(argv[++i]);
    } else if (const auto* n = std::get_if<arg_integer>(&entry->kind)) {
      if (!has_next)
        return stop(missing, false);
      const std::string& value_text = argv[++i];
      const auto value = parsing::integer_of_text(value_text);
      if (!value)
        return stop(util::format("%s: wrong argument `%s'; option `%s' expects %s.\n", program,
                                 value_text, s, "an integer"),
                    false);
      n->take(*value);
    } else if (const auto* r = std::get_if<arg_rest>(&entry->kind)) {
      // The first step skips the option itself; what follows is passed on unexamined, even
      // "--version".
      for (++i; i < argv.size(); ++i)
        r->take(argv[i]);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace tavik::cli
