// Setup mode: a copy of the program named like Setup-MyMod (or
// SETUP-MYMOD.EXE) placed next to a mod's TP2 file installs that mod by
// itself: it picks the TP2 file of its own name, logs into NAME.DEBUG, reads
// and writes the string tables of the current directory, and brings older
// Setup copies beside it up to its own version. The driver enters it before
// the command line is parsed, when the program's name contains SETUP.
#pragma once

#include <optional>
#include <string>

#include "cli/config.h"

namespace tavik::setup {

// Whether a setup base name (see cli::setup_base_name) asks for Setup mode:
// it contains SETUP in any case.
bool is_setup_name(const std::string& base);

// The TP2 file of a setup base name: BASE.TP2 when it exists, else the
// second "-" piece followed by ".TP2" (SETUP-MY-MOD: MY.TP2) when that
// exists; nullopt otherwise.
std::optional<std::string> choose_tp2(const std::string& base);

// Whether a directory entry is a Setup copy that may be replaced: its name
// starts with "setup-" and later holds "exe" (any case), or it starts with
// "setup-", has no "." (a POSIX program) and is a regular file with an
// execute bit. `path` is where the entry is, for the second test.
bool is_setup_copy(const std::string& name, const std::string& path);

// Replaces every Setup copy of the current directory whose modification time
// is more than 60 seconds older than the program's (argument 0 as given) by
// the program's bytes, keeping the copy's permission bits, and gives it the
// program's time. A copy that cannot be replaced is a warning; the next one
// is tried. Prints how many were updated. Throws Sys_error when the program's
// own file cannot be examined.
void update_setup_copies(const std::string& program);

// Runs Setup mode for `cfg` (whose argv[0] is the program) with the setup
// base name `base`: the press-ENTER flag, dialog.tlk and dialogf.tlk of the
// current directory read and written, the log BASE.DEBUG, the update of the
// sibling copies, then the TP2 file put first among the TP2 files (or the
// not-found error). Returns false when the program's own file cannot be
// examined: the settings before the update stay, and no TP2 file is chosen.
bool setup_mode(cli::run_config& cfg, const std::string& base);

// The end of a run that asked for it: "Press ENTER to exit." and one line
// read from standard input, only when standard input is a terminal. A closed
// or redirected input (a script, an unattended --yes run) never waits.
void press_enter_to_exit();

}  // namespace tavik::setup
