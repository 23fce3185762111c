// The BAF printer: a script as readable BAF source, with every number named
// through the game's IDS tables and comments that show the strings and
// resources an action refers to. The BCS decompiler and the script
// comparisons print through it.
#pragma once

#include <string>

#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::bcs {

// Appends the BAF source of `script`. Throws when an instruction number is
// not in TRIGGER.IDS/ACTION.IDS or a signature asks for a value the
// instruction does not hold; what was appended stays.
void print_baf(ids::script_game& game, std::string& out, const Script& script);

}  // namespace tavik::bcs
