// The installer's side of the driver: the services it is handed (over the
// dialogue, translation and script units), the console it asks on, the
// install log read at start-up, and the driver's TP2 step. Setup mode uses
// the same pieces to run its one TP2 file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/sessions.h"
#include "installer/context.h"
#include "installer/install_log.h"
#include "resources/load.h"

namespace tavik::cli {

// The services of the installer over the run's sessions `s`, which must
// outlive them.
tp::tp_services installer_services(run_sessions& s);

// One line of standard input without its line end (a final CR is dropped
// too); nullopt at the end of input.
std::optional<std::string> console_line();

// The install log `file` with its checkpoint lines. A missing file gives the
// empty log after "WARNING: parsing log [%s]: %s". A file that exists but
// cannot be read (damaged, or larger than the largest file handled) gives
// the same warning and the empty log, and is renamed to FILE.damaged first,
// so that the log written later does not destroy what it still holds.
tp::install_log read_install_log(const std::string& file = "Tavik.log");

// What the TP2 step tells the end of the run.
struct tp2_outcome {
  std::vector<std::string> success_messages;  // newest first
  int failed_components = 0;
};

// The driver's TP2 step: reads the install log, finishes what a killed run
// left in progress, then parses and runs every TP2 file in order (an empty or
// missing one is skipped). A failure outside a component prints "ERROR:
// problem parsing TP file [%s]: %s" and passes on; `outcome` keeps what was
// collected until then.
void run_tp2_files(run_sessions& s, const run_config& cfg, tp2_outcome& outcome);

}  // namespace tavik::cli
