// The text tables that kits and music change, shaped like a game's: the
// kit tables (KITLIST, CLASWEAP, WEAPPROF, the ability tables, DUALCLAS,
// ALIGNMNT, LUABBR, 25STWEAP and two race kit tables) with three kits of
// their own, and the song list with four tracks. Tests and the demo game add
// them to their archives; tests compare a kit's rows with these texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/game_builder.h"

namespace tavik::testing {

// The names (NAME.2DA) of the kit tables, in the order ADD_KIT touches them.
const std::vector<std::string>& kit_table_names();

// The bytes of one table (lines end in CR LF), for NAME.2DA as listed above
// or SONGLIST.2DA. Throws std::out_of_range for any other name.
const std::string& table_text(std::string_view name);

// Adds every kit table to `archive`.
void add_kit_tables(game_spec& g, const std::string& archive = "data\\Rules.bif");
// Adds SONGLIST.2DA to `archive`.
void add_song_list(game_spec& g, const std::string& archive = "data\\Rules.bif");

// The ADD_KIT action of a kit named `name` that fits these tables, with the
// kit file `kit_file` and the kit tables KITTABLE and K_FI_EL: 14 strings
// and the three SAY texts, ready to be placed in a component.
std::string add_kit_text(const std::string& name, const std::string& kit_file);

}  // namespace tavik::testing
