// What the driver and the installer ask of the script side: compile a BAF
// file into BCS, decompile a BCS file into BAF, compile a BAF file into
// override/, and read a script from bytes by its extension; and, for the
// run, the script session: the scripts' view of the loaded game and the
// BAF compiler's environment over it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/commit.h"
#include "dialogue/tra.h"
#include "resources/load.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::script_services {

// The scripts' view of `g`: resources through the game's search order,
// the string table's display form, the object layout of SUBRACE.IDS.
ids::script_game script_game_of(load::game& g);

// The script side of a run over `g`: the scripts' view of the game, and
// the BAF compiler's environment over that view, in which BAF strings
// resolve through `strings` to existing or new string numbers while it has
// a game context. `g` and `strings` must outlive the session; it cannot be
// copied, as its environment points to its own game view.
class script_session {
 public:
  script_session(load::game& g, tra::string_session& strings);
  script_session(const script_session&) = delete;
  script_session& operator=(const script_session&) = delete;

  ids::script_game& game() { return game_; }
  const bafparser::BafEnv& baf() const { return baf_; }
  // The checker of the trigger and action texts of the run's dialogue
  // parses: one for the run, so that its buffers and its memory of quiet
  // texts serve every D file (the tables its checks read are never reread).
  bafparser::text_checker& checker();

 private:
  ids::script_game game_;
  bafparser::BafEnv baf_;
  std::unique_ptr<bafparser::text_checker> checker_;  // made at its first use
};

// A BAF file argument: writes OUT/NAME.bcs into `outputs`. On failure
// prints "ERROR: problem loading [file]: ..." and passes it on.
void compile_baf_argument(script_session& s, const std::string& file, const std::string& out_dir,
                          commit::batch& outputs);
// A BCS file argument: writes OUT/NAME.baf into `outputs`, likewise. A
// script that reads but cannot be printed leaves the text printed before
// the failing instruction in OUT/NAME.baf at once (it shows where it
// stopped).
void decompile_bcs_argument(script_session& s, const std::string& file, const std::string& out_dir,
                            commit::batch& outputs);

// The installer's compile: writes override/NAME.bcs with a backup. On
// failure prints "ERROR: error compiling [file]: ..." and passes it on.
void compile_baf(script_session& s, const std::string& file);
// The installer's read-script-by-extension: BAF source when the name's
// extension is BAF, compiled BCS otherwise.
bcs::Script load_script(const script_session& s, const std::string& name, std::string_view bytes);

}  // namespace tavik::script_services
