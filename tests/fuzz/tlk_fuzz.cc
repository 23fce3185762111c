// Fuzz target: TLK decoding, display of every entry, the text index and
// saving the table back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/failure.h"
#include "core/stats.h"
#include "resources/tlk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the loader's messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tavik::tlk::tlk_table t = tavik::tlk::load_tlk("fuzz.tlk", std::move(bytes));
    for (std::size_t i = 0; i < t.size() && i < 4096; ++i)
      tavik::tlk::tlk_display_one_line(t, static_cast<std::int64_t>(i));
    const tavik::tlk::text_index index(t);
    if (!t.empty()) {
      try {
        tavik::tlk::find_tlk_string_indexed({std::string(t.text(0)), t.sound(0), "", ""}, t, t,
                                            index);
      } catch (const tavik::error&) {
      }
    }
    if (t.size() < 4096)
      tavik::tlk::load_tlk("again.tlk", tavik::tlk::tlk_bytes(t));
  } catch (const tavik::error&) {
  }
  return 0;
}
