// Fuzz target: any pattern text either compiles or fails with a Failure, and
// a compiled pattern searches, replaces and splits any text without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "core/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  const std::string pattern_text = input.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
  try {
    const auto p = tavik::regex::pattern::compile(pattern_text, size % 2 == 0);
    p.search(text);
    p.replace_all(text, "<\\1\\0>");
    p.split(text);
  } catch (const tavik::Failure&) {
  }
  return 0;
}
