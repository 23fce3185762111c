// The install log: which components of which mods are installed, oldest
// first, and the change of many files that is under way. The driver reads
// Tavik.log at start-up; the installer changes the log in memory, writes a
// checkpoint after every step that changes game files, and writes the plain
// log at the end of each TP2 run.
//
// A checkpoint is the plain log plus comment lines that the log grammar
// skips (so any reader of the plain log still reads its Installed entries):
//   // Temporarily Uninstalled: ~X~ #L #N    an entry taken out for now, in place
//   // In Progress: Installing ~X~ #L #N     (or Uninstalling, Temporarily
//                                           Uninstalling) a change under way
// A run killed in the middle of a change leaves the In Progress line, which
// tells the next run what to undo or finish.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/tp_log.h"

namespace tavik::tp {

// A change of many game files under way. It is written into the log file
// before the first file changes and cleared once the log records its end.
struct pending_change {
  enum class kind { Installing, Uninstalling, TemporarilyUninstalling };
  kind what = kind::Installing;
  LogEntry entry;
};

struct install_log {
  std::vector<LogEntry> entries;  // oldest first
  std::optional<pending_change> pending;
  std::string file = "Tavik.log";
};

// The entries of a parsed log file, each Installed, with the checkpoint
// lines of the file's bytes `text` merged in: Temporarily Uninstalled
// entries at their places, and the change in progress. Lines that do not
// read as checkpoint lines are ignored.
install_log log_from_file(std::vector<LogEntryText> parsed, std::string_view text);

// Some entry for (tp2_file, component) is Installed or Temporarily_Uninstalled.
bool already_installed(const install_log& log, const std::string& tp2_file, int component);
// Some entry for (tp2_file, component) is Temporarily_Uninstalled.
bool temporarily_uninstalled(const install_log& log, const std::string& tp2_file, int component);
// The oldest Temporarily_Uninstalled entry for it becomes Permanently_Uninstalled.
void mark_permanently_uninstalled(install_log& log, const std::string& tp2_file, int component);

// The diagnostic listing, one "FILE LANGUAGE COMPONENT STATE" line per entry,
// to the log file when one is open, else to the console.
void print_log(const install_log& log);

// The plain log file: header lines, Installed entries, Recently Uninstalled
// comments. A Temporarily_Uninstalled entry is reported as an internal error;
// it is still written as a checkpoint line, so that it is not forgotten.
std::string plain_log_text(const install_log& log);
// The checkpoint form described above.
std::string checkpoint_text(const install_log& log);

// Replace the log file atomically; throw Sys_error when it cannot be written.
void save_install_log(const install_log& log);
void save_checkpoint(const install_log& log);

}  // namespace tavik::tp
