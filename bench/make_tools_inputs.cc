// make_tools_inputs DIR TLK: writes the inputs of bench/tools.sh into DIR:
// two 16,000,000-byte files that differ in 1% of their bytes (a.bin,
// b.bin), a copy of the string table TLK with 1,000 texts changed
// (changed.tlk), and a folder items/ of 2,000 ITM and CRE files with
// strings and display-string effects (items/half/ holds the first 1,000).
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "resources/tlk.h"
#include "support/game_builder.h"
#include "support/resource_builder.h"
#include "support/tavik_run.h"

namespace {

using namespace tavik::testing;

void write_byte_files(const std::string& dir) {
  std::mt19937 random(17);
  std::string a(16'000'000, '\0');
  for (char& c : a)
    c = static_cast<char>(random() & 0xff);
  std::string b = a;
  for (std::size_t i = 0; i < b.size(); i += 100)
    b[i] = static_cast<char>(b[i] ^ 0x5a);
  write_file(dir + "/a.bin", a);
  write_file(dir + "/b.bin", b);
}

void write_changed_table(const std::string& dir, const std::string& tlk_path) {
  tavik::tlk::tlk_table table = tavik::tlk::load_tlk(tlk_path, read_file(tlk_path));
  const std::size_t step = table.size() / 1000;
  for (std::size_t k = 0; k < 1000; ++k) {
    tavik::tlk::tlk_entry e = table[k * step];
    e.text += " (changed)";
    table.set(k * step, e);
  }
  write_file(dir + "/changed.tlk", tavik::tlk::tlk_bytes(table));
}

void write_items(const std::string& dir) {
  std::filesystem::create_directories(dir + "/items/half");
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t n = 70000 + i;
    const std::string name = "G" + std::to_string(i);
    const std::string bytes =
        i % 2 == 0
            ? itm_bytes(
                  {.name1 = n,
                   .name2 = n + 1,
                   .unidentified_desc = n + 2,
                   .desc = n + 3,
                   .abilities = {{.effects = {{.opcode = 139, .parameter1 = n}, {.opcode = 12}}}}})
            : cre_bytes({.name1 = n, .name2 = n + 1});
    const std::string file = name + (i % 2 == 0 ? ".itm" : ".cre");
    write_file(dir + "/items/" + file, bytes);
    if (i < 1000)
      write_file(dir + "/items/half/" + file, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR TLK\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  write_byte_files(argv[1]);
  write_changed_table(argv[1], argv[2]);
  write_items(argv[1]);
  return 0;
}
