// tavik: compiles and decompiles the dialogues and scripts of Infinity Engine
// games, installs and uninstalls mods, and answers questions about a game.
#include <string>
#include <vector>

#include "cli/driver.h"
#include "core/arch.h"

int main(int argc, char** argv) {
  tavik::arch::tune_allocator();
  return tavik::cli::run(std::vector<std::string>(argv, argv + argc));
}
