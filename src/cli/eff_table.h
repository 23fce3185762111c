// The effect lister (--list-eff and ITM, SPL and EFF file arguments): the
// effects of items, spells and effect files by name. Also the readers of
// effect records, which the automate tool uses too, and the names of the
// effect opcodes 0 to 319.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "resources/load.h"

namespace tavik::eff_table {

struct effect {
  int opcode = 0;
  int target = 0;
  std::int32_t parameter1 = 0;
  std::int32_t parameter2 = 0;
  int byte13 = 0;           // the byte at offset 13 of an ITM/SPL block (0 for EFF)
  std::int64_t offset = 0;  // the block's offset in the file (0 for EFF)
};

// The one effect of an "EFF V2.0" file:
//   0 "EFF V2.0" | 16 opcode | 20 target | 28 parameter 1 | 32 parameter 2 (all 32-bit)
// Throws Failure "not a valid EFF v2.0 file (wrong sig)", or a range failure
// for a file too short to hold the fields.
std::vector<effect> read_eff_effects(std::string_view bytes);

// The 48-byte effect blocks of an ITM or SPL file, from the offset at 106 to
// the end of the file (the counts of the header are not consulted):
//   0 opcode (16) | 2 target (8) | 4 parameter 1 (32) | 8 parameter 2 (32) | 13 a byte
// Another signature, or an offset past the end, prints "oops" and gives
// none; a block that cannot be read whole gives six zeros.
std::vector<effect> read_item_effects(std::string_view bytes);

// The name of an opcode: the table's row for 0..319, else "Unknown (%x)" in
// lower-case hexadecimal (a negative opcode as its 32-bit two's complement).
std::string effect_name(std::int64_t opcode);

// One entry of the effect-listing list: loads NAME (loose files searched, a
// path that is not implicit read as it is), writes "[name] has effects:" and
// one line per effect to `channel`. Throws when the resource is missing or
// an EFF file has the wrong signature (after the first line).
void list_effects(load::game& g, std::FILE* channel, const std::string& name);

// The lines after "[name] has effects:" for the bytes of a resource with
// extension `ext` (upper case). Throws as read_eff_effects does.
std::string effect_lines(const load::game& g, std::string_view ext, std::string_view bytes);

}  // namespace tavik::eff_table
