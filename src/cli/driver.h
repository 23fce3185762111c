// The main driver: builds the run configuration from the command line, loads
// the game, runs the requested tools and the file arguments in a fixed order,
// writes the changed string tables and ends the run.
#pragma once

#include <string>
#include <vector>

#include "cli/arg.h"
#include "cli/config.h"

namespace tavik::cli {

// Runs the program on `argv` (argument 0 is the program name) and returns
// the process exit code.
int run(const std::vector<std::string>& argv);

// The option table, in usage order, with handlers that fill `cfg`.
std::vector<option_entry> option_table(run_config& cfg);
// Sorts a file argument into `cfg` by its extension; false when the
// extension is unknown.
bool dispatch_file_argument(run_config& cfg, const std::string& arg);
std::string usage_heading();

// The setup base name of a program name: its base name, upper-cased, up to
// its last ".".
std::string setup_base_name(const std::string& program);

// Set by Setup mode, by processing a TP2 file and by an unwritable output
// string table: the run ends with "Press ENTER to exit.".
extern bool press_enter_at_exit;

}  // namespace tavik::cli
