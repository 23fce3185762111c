// Fuzz target: BIFF archives (opened from a file, every entry extracted) and
// the chunks of BIFC archives (decompressed, output discarded).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/failure.h"
#include "core/files.h"
#include "core/stats.h"
#include "resources/biff.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the loader's messages
  char name[] = "/tmp/tavik-biff-fuzz-XXXXXX";
  const int fd = ::mkstemp(name);
  ::close(fd);
  g_path = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    if (bytes.rfind("BIFCV1.0", 0) == 0) {
      tavik::biff::decompress_bifc("fuzz.bifc", bytes, [](std::string_view) {});
      return 0;
    }
    tavik::util::write_file_atomic(g_path, bytes);
    const tavik::biff::biff_archive a = tavik::biff::load_biff(g_path);
    for (std::size_t i = 0; i < a.files.size() && i < 64; ++i) {
      try {
        tavik::biff::extract_file(a, static_cast<int>(i));
      } catch (const tavik::error&) {
      }
    }
    for (std::size_t i = 0; i < a.tilesets.size() && i < 64; ++i) {
      try {
        tavik::biff::extract_tileset(a, static_cast<int>(i));
      } catch (const tavik::error&) {
      }
    }
  } catch (const tavik::error&) {
  }
  return 0;
}
