// What the driver and the installer ask of the script side: compile a BAF
// file into BCS, decompile a BCS file into BAF, compile a BAF file into
// override/, and read a script from bytes by its extension. Every parse runs
// in the driver's parse-file frame: on failure the parse report is repeated
// with an empty kind and "ERROR: parsing [file]: ..." is printed before the
// failure passes on.
#pragma once

#include <string>
#include <string_view>

#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::script_services {

// The game the script services (and the BAF compiler) work on for this
// run; nullptr when no game is loaded.
void set_game(ids::script_game* game);
ids::script_game* game();

// Reads and parses a script file: BAF when `baf`, else BCS.
bcs::Script parse_script_file(const std::string& file, bool baf);
// The same over bytes held in memory, with a session named `name`.
bcs::Script parse_script_string(const std::string& name, std::string_view text, bool baf);

// A BAF file argument: writes OUT/NAME.bcs (no backup). On failure prints
// "ERROR: problem loading [file]: ..." and passes it on.
void compile_baf_argument(const std::string& file, const std::string& out_dir);
// A BCS file argument: writes OUT/NAME.baf (no backup), likewise.
void decompile_bcs_argument(const std::string& file, const std::string& out_dir);

// The installer's compile: writes override/NAME.bcs with a backup. On
// failure prints "ERROR: error compiling [file]: ..." and passes it on.
void compile_baf(const std::string& file);
// The installer's read-script-by-extension: BAF source when the name's
// extension is BAF, compiled BCS otherwise.
bcs::Script load_script(const std::string& name, std::string_view bytes);

}  // namespace tavik::script_services
