// make_fuzz_seeds DIR: writes small valid KEY, BIFF, BIFC and TLK files into
// DIR/key, DIR/biff and DIR/tlk, the seed inputs of the fuzz targets.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/game_builder.h"

namespace {
void put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace tavik::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  game_spec g;
  g.strings({"zero", "one", "two"});
  g.add("SWORD", "ITM", "sword bytes");
  g.add_tileset("AR01", std::string(8, 't'), 4);
  g.add("BOW", "ITM", "bow", "data\\Two.bif");
  put(dir / "key/small.key", g.key_bytes());
  put(dir / "key/empty.key", key_file_bytes({}, {}));
  const std::string biff =
      biff_file_bytes({{"sword bytes", 1005, 0}, {std::string(8, 't'), 1003, 4}, {"x", 1006, 0}});
  put(dir / "biff/small.bif", biff);
  put(dir / "biff/small-compressed.bif", bifc_file_bytes(biff, 16));
  put(dir / "tlk/small.tlk",
      tlk_file_bytes({tlk_text("zero"), tlk_text("one", "SND"), tlk_text(""), tlk_text("one")}));
  return 0;
}
