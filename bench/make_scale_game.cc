// make_scale_game DIR: writes the benchmarks' large deterministic game
// (about 43,000 resources in 100 archives, two 100,000-string tables).
#include <cstdio>

#include "support/scale_game.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  tavik::testing::build_scale_game(argv[1]);
  return 0;
}
