// make_scale_dialogues DIR: writes the scale game's 3,000 generated dialogues
// into DIR/override, for benchmarks on a scale game built without them.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/dialogue_gen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "override";
  std::filesystem::create_directories(dir);
  const tavik::testing::dialogue_set_options options;
  for (int i = 0; i < options.count; ++i) {
    std::ofstream f(dir / (options.name_of(i) + ".DLG"), std::ios::binary | std::ios::trunc);
    const std::string bytes = tavik::testing::generated_dialogue(options, i);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], options.name_of(i).c_str());
      return 1;
    }
  }
  return 0;
}
