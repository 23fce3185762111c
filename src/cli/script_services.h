// What the driver and the installer ask of the script side: compile a BAF
// file into BCS, decompile a BCS file into BAF, compile a BAF file into
// override/, and read a script from bytes by its extension; and, for the
// run, the scripts' view of the loaded game, the string resolution of BAF
// texts and the checks of scripts written in D texts.
#pragma once

#include <string>
#include <string_view>

#include "core/commit.h"
#include "dialogue/tra.h"
#include "resources/load.h"
#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::script_services {

// The scripts' view of `g`: resources through the game's search order,
// the string table's display form, the object layout of SUBRACE.IDS.
ids::script_game script_game_of(load::game& g);

// For the lifetime of this object the script services, the BAF compiler and
// the D parser's script checks work on `g`; BAF strings resolve to existing
// or new string numbers.
class run_scope {
 public:
  run_scope(load::game& g, tra::string_session& strings);
  ~run_scope();
  run_scope(const run_scope&) = delete;
  run_scope& operator=(const run_scope&) = delete;

 private:
  ids::script_game scripts_;
};

// The game of the current run_scope, or nullptr.
ids::script_game* game();

// A BAF file argument: writes OUT/NAME.bcs into `outputs`. On failure
// prints "ERROR: problem loading [file]: ..." and passes it on.
void compile_baf_argument(const std::string& file, const std::string& out_dir,
                          commit::batch& outputs);
// A BCS file argument: writes OUT/NAME.baf into `outputs`, likewise. A
// script that reads but cannot be printed leaves the text printed before
// the failing instruction in OUT/NAME.baf at once (it shows where it
// stopped).
void decompile_bcs_argument(const std::string& file, const std::string& out_dir,
                            commit::batch& outputs);

// The installer's compile: writes override/NAME.bcs with a backup. On
// failure prints "ERROR: error compiling [file]: ..." and passes it on.
void compile_baf(const std::string& file);
// The installer's read-script-by-extension: BAF source when the name's
// extension is BAF, compiled BCS otherwise.
bcs::Script load_script(const std::string& name, std::string_view bytes);

}  // namespace tavik::script_services
