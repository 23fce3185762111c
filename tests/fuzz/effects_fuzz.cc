// Fuzz target: the readers of the effect lister and the automate tool over
// any bytes. The first byte picks the file kind (ITM, SPL, CRE, ARE, EFF);
// the rest is the file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/automate.h"
#include "cli/eff_table.h"
#include "core/failure.h"
#include "core/stats.h"
#include "resources/load.h"

namespace {

// A game whose DIALOG.TLK has four entries, made once.
const tavik::load::game& small_game() {
  static const auto* g = [] {
    auto* made = new tavik::load::game;
    for (const char* text : {"zero", "one", "two", "three"})
      made->dialog.push_back({.flags = 1, .sound = "", .volume = 0, .pitch = 0, .text = text});
    return made;
  }();
  return *g;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // "oops" and the like
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  if (size == 0)
    return 0;
  static constexpr std::array<const char*, 5> kKinds = {"ITM", "SPL", "CRE", "ARE", "EFF"};
  const std::string ext = kKinds[data[0] % kKinds.size()];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    tavik::eff_table::effect_lines(small_game(), ext, bytes);
  } catch (const tavik::error&) {
  }
  std::string lines;
  try {
    tavik::automate::file_strings(small_game(), ext, bytes, -1, lines);
  } catch (const tavik::error&) {
  }
  return 0;
}
