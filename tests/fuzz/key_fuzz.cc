// Fuzz target: CHITIN.KEY decoding and the lookups over the decoded index.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/failure.h"
#include "core/stats.h"
#include "resources/key.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the loader's messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tavik::key::key_index key = tavik::key::load_key("fuzz.key", bytes);
    for (const auto& r : key.resources) {
      const std::string ext = tavik::key::ext_of_type(r.type);
      try {
        tavik::key::biff_of_resource(key, r.name, ext);
      } catch (const tavik::error&) {
      }
    }
    tavik::key::list_biff_contents(key, stdout, {"DATA\\A.BIF"});
  } catch (const tavik::error&) {
  }
  return 0;
}
