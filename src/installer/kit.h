// ADD_KIT and ADD_MUSIC: a new character kit across the dozen kit tables, or
// a new track in the song list. Each works out the new row from the tables
// as the game has them now, runs plain APPEND, APPEND_COL, SET_COL and COPY
// actions through the action processor, and names the new row in a
// variable (%NAME%) for the rest of the run.
#pragma once

#include <cstdint>
#include <string>

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// The row number a row appended to the 2DA table `table` (NAME.EXT) gets:
// one more than the number that starts the last line beginning with a
// digit. Prints "ERROR: cannot find line numbers in ..." and throws when
// there is none; a table that cannot be loaded throws without the message.
std::int32_t next_2da_row(tp_context& ctx, const std::string& table);

// The number of data columns of the table: the fields of its sixth line,
// less one. Prints "ERROR: cannot find col numbers in ..." and throws when
// the table has fewer than six lines.
std::int32_t count_2da_cols(tp_context& ctx, const std::string& table);

// Adds the kit, unless override/kitlist.2da already names it (then only a
// message). Throws when a table, the kit file or a string is missing, or a
// column count does not match; the variable is then not set.
void add_kit(tp_context& ctx, const TpFile& file, const KitRecord& kit);

// Appends the track to SONGLIST.2DA and copies its file into music/.
void add_music(tp_context& ctx, const TpFile& file, const action::AddMusic& music);

}  // namespace tavik::tp
