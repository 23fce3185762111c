// Fuzz target: BIFF and BIFC archives opened from a file, as the loader opens
// them: a BIFC is decompressed into its temporary archive, whose tables are
// read and every entry extracted. The temporary archive is removed after
// each input, so a long run leaves none behind. Run with a -max_len that
// holds a few chunks (scripts/fuzz.sh does).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // In memory where possible: the disk would see every input written.
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = dir + "/tavik-biff-fuzz-XXXXXX";
  char* name = ::mkdtemp(pattern.data());
  if (name == nullptr)
    std::abort();
  static const std::string scratch = name;
  std::atexit([] { std::filesystem::remove_all(scratch); });
  g_path = std::string(name) + "/fuzz.bif";
  ::setenv("TEMP", name, 1);  // the temporary archives, beside the input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Written in place: an atomic replace would sync the disk for every input.
  std::ofstream(g_path, std::ios::binary | std::ios::trunc) << bytes;
  try {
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
  if (bytes.rfind("BIFCV1.0", 0) == 0) {
    try {
      tavik::biff::decompress_bifc("fuzz.bifc", bytes, [](std::string_view) {});
    } catch (const tavik::error&) {
    }
  }
  tavik::biff::remove_temp_files();
  return 0;
}
