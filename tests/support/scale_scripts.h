// The scripts of the scale game: the fixture IDS tables and generated BCS
// resources that decompile and compile back to the same bytes.
#pragma once

#include <string>

#include "support/game_builder.h"
#include "support/scale_game.h"

namespace tavik::testing {

inline constexpr int kScaleScripts = 6000;

// BCS resource number `index` (3 to 12 blocks, normal object layout).
std::string make_scale_script(scale_random& r, int index, int strings);

// The IDS tables the scripts need, in the game's archives.
void add_scale_script_tables(game_spec& plan);

}  // namespace tavik::testing
