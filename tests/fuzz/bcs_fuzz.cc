// Fuzz target: any BCS text is read or fails after its report; a script that
// was read writes, in either object layout, a text that reads back to the
// same text, and prints as BAF with the standard IDS tables, as `tavik
// x.bcs` prints it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/failure.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "scripts/baf_printer.h"
#include "scripts/bcs.h"
#include "support/script_builder.h"

namespace {

std::string rewrite(const std::string& text, bool extended) {
  tavik::parsing::context_guard session("fuzz.bcs", nullptr);
  std::string out;
  tavik::bcs::append_bcs(out, tavik::bcs::parse_bcs(text), extended);
  return out;
}

// The BAF text of a script read in the game's own object layout; what it
// prints is discarded, but printing must not fault.
void print(const std::string& text, bool extended) {
  static tavik::ids::script_game games[2] = {tavik::testing::make_script_game(false),
                                             tavik::testing::make_script_game(true)};
  try {
    tavik::parsing::context_guard session("fuzz.bcs", nullptr);
    const tavik::bcs::Script script = tavik::bcs::parse_bcs(text);
    std::string out;
    tavik::bcs::print_baf(games[extended ? 1 : 0], out, script);
  } catch (const tavik::error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the IDS tables' messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool extended : {false, true}) {
    print(text, extended);
    std::string once;
    try {
      once = rewrite(text, extended);
    } catch (const tavik::error&) {
      continue;
    }
    // A tilde string holding a double quote cannot be written back (strings
    // are written without escapes); every other script is stable after one
    // rewrite.
    try {
      if (rewrite(once, extended) != once)
        __builtin_trap();
    } catch (const tavik::error&) {
      if (text.find('~') == std::string::npos)
        __builtin_trap();
    }
  }
  if (tavik::parsing::parse_context_depth() != 0)
    __builtin_trap();
  // Failed steps leave their timing category running; start every input fresh.
  tavik::stats::stats_reset();
  return 0;
}
