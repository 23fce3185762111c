// Fuzz target: CHITIN.KEY decoding and the lookups over the decoded index,
// then a whole game loaded from a folder holding that KEY (and, when the
// input carries one after a "\0INI\0" mark, an INI file naming CD paths),
// with every resource extracted through it: plain and compressed archives
// in the game folder and on a CD copy.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/failure.h"
#include "core/stats.h"
#include "resources/biff.h"
#include "resources/key.h"
#include "resources/load.h"

namespace {

std::string g_dir;

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A BIFF of two files and one tileset of two 4-byte tiles.
std::string small_biff() {
  std::string out = "BIFFV1  ";
  put32(out, 2);
  put32(out, 1);
  put32(out, 20);
  const std::uint32_t data = 20 + 2 * 16 + 20;
  for (std::uint32_t i = 0; i < 2; ++i) {
    put32(out, i);
    put32(out, data + 4 * i);
    put32(out, 4);
    out += std::string("\xed\x03\0\0", 4);
  }
  put32(out, 1 << 14);
  put32(out, data + 8);
  put32(out, 2);
  put32(out, 4);
  out += std::string("\xeb\x03\0\0", 4);
  return out + "abcdefghtiletile";
}

std::string bifc_of(const std::string& biff) {
  uLongf n = compressBound(static_cast<uLong>(biff.size()));
  std::string packed(n, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(biff.data()),
           static_cast<uLong>(biff.size()));
  packed.resize(n);
  std::string out = "BIFCV1.0";
  put32(out, static_cast<std::uint32_t>(biff.size()));
  put32(out, static_cast<std::uint32_t>(biff.size()));
  put32(out, static_cast<std::uint32_t>(packed.size()));
  return out + packed;
}

void put(const std::string& rel, const std::string& bytes) {
  const std::filesystem::path p = g_dir + "/" + rel;
  std::filesystem::create_directories(p.parent_path());
  // Written in place: an atomic replace would sync the disk for every input.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

void load_and_extract(const std::string& key, const std::string* ini) {
  using namespace tavik;
  put("chitin.key", key);
  if (ini != nullptr)
    put("game.ini", *ini);
  else
    std::filesystem::remove(g_dir + "/game.ini");
  load::settings() = load::loader_settings{};
  load::settings().game_dirs = {g_dir};
  try {
    load::game g = load::load_game();
    for (std::size_t i = 0; i < g.key.resources.size() && i < 64; ++i) {
      const key::resource_entry& r = g.key.resources[i];
      try {
        load::load_resource(g, i % 2 == 0, r.name, key::ext_of_type(r.type));
      } catch (const error&) {
      }
    }
  } catch (const error&) {
  }
  biff::remove_temp_files();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the loader's messages
  // In memory where possible: the disk would see every input written.
  std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = dir + "/tavik-key-fuzz-XXXXXX";
  char* name = ::mkdtemp(pattern.data());
  if (name == nullptr)
    std::abort();
  static const std::string scratch = name;
  std::atexit([] { std::filesystem::remove_all(scratch); });
  g_dir = name;
  ::setenv("TEMP", name, 1);
  // CD paths in INI files are relative to the working directory.
  if (::chdir(name) != 0)
    std::abort();
  const std::string biff = small_biff();
  put("dialog.tlk", std::string("TLK V1  \0\0\0\0\0\0\x12\0\0\0", 18));
  put("data/DEFAULT.bif", biff);
  put("data/A.bif", biff);
  put("data/Two.bif", bifc_of(biff));
  put("cd2/data/B.bif", bifc_of(biff));
  put("override/SWORD.ITM", "loose");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  tavik::stats::unwind_to(1);
  tavik::stats::stats_reset();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string mark("\0INI\0", 5);
  const std::size_t at = bytes.find(mark);
  const std::string key = bytes.substr(0, at);
  try {
    const tavik::key::key_index index = tavik::key::load_key("fuzz.key", key);
    for (const auto& r : index.resources) {
      const std::string ext = tavik::key::ext_of_type(r.type);
      try {
        tavik::key::biff_of_resource(index, r.name, ext);
      } catch (const tavik::error&) {
      }
    }
    tavik::key::list_biff_contents(index, stdout, {"DATA\\A.BIF"});
  } catch (const tavik::error&) {
    if (at == std::string::npos)
      return 0;  // no game loads without a KEY; with an INI it still scans
  }
  if (at == std::string::npos) {
    load_and_extract(key, nullptr);
  } else {
    const std::string ini = bytes.substr(at + mark.size());
    load_and_extract(key, &ini);
  }
  return 0;
}
