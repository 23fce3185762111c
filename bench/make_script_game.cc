// make_script_game DIR [COUNT]: writes the scripts benchmark's game: the
// fixture IDS tables in an archive and COUNT (default 6,000) generated BCS
// scripts in override/, every one of which decompiles and compiles back to
// the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/game_builder.h"
#include "support/script_builder.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
    return 2;
  }
  const int count = argc == 3 ? std::atoi(argv[2]) : 6000;
  tavik::testing::game_spec game;
  game.strings({"zero", "one", "two"});
  tavik::testing::add_script_tables(game, false);
  tavik::testing::add_generated_scripts(game, count, false);
  game.build(argv[1]);
  return 0;
}
