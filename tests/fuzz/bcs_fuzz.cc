// Fuzz target: any BCS text is read or fails after its report; a script that
// was read writes, in either object layout, a text that reads back to the
// same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "scripts/bcs.h"

namespace {

std::string rewrite(const std::string& text, bool extended) {
  tavik::parsing::context_guard session("fuzz.bcs", nullptr);
  std::string out;
  tavik::bcs::append_bcs(out, tavik::bcs::parse_bcs(text), extended);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool extended : {false, true}) {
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
