// Fixtures of the script tests: hand-written IDS tables (instruction
// signatures, object identifiers, the specifier files in both object
// layouts), an in-memory game for the script units, and small BCS builders.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scripts/bcs.h"
#include "scripts/ids.h"
#include "support/game_builder.h"

namespace tavik::testing {

// IDS name (upper case, no extension) -> file text, header line included.
// `extended` adds SUBRACE and ALIGNMNT, the files of the extended layout.
std::map<std::string, std::string> standard_ids_files(bool extended);

// Adds the standard IDS tables to a game folder, in the archive
// data\\SCRIPTS.bif; `extended` adds SUBRACE.IDS, which selects the extended
// object layout.
void add_script_tables(game_spec& game, bool extended);
// Adds `count` generated scripts NAME0000.BCS... (round-trip safe) to the
// game's override directory.
void add_generated_scripts(game_spec& game, int count, bool extended,
                           const std::string& prefix = "GEN");

// Resources of an in-memory game, keyed "NAME.EXT" in upper case.
using resource_map = std::map<std::string, std::string>;

// A script_game over `resources` (the standard IDS tables are added unless
// already present) whose string N displays as "~String N~", or as the
// texts given in `strings`.
ids::script_game make_script_game(bool extended, resource_map resources = {},
                                  std::vector<std::string> strings = {});

// Counts the loads of each resource, for cache tests.
struct load_counter {
  std::map<std::string, int> loads;
};
ids::script_game make_counting_game(bool extended, load_counter& counter);

// The BCS text of one object in the normal layout.
std::string bcs_object(const std::vector<std::int32_t>& integers, const std::string& name);

// A resource of `size` bytes with the string number `strref` at `offset`.
std::string named_resource(std::size_t size, std::size_t offset, std::int32_t strref);

}  // namespace tavik::testing
