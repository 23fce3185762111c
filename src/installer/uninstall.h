// Taking components out again: restoring the files of one component from its
// backup directory, uninstalling a component with every newer one taken out
// first, and finishing or undoing the change that a killed run left in
// progress. Used by the installer driver and by the UNINSTALL action.
#pragma once

#include <string>

#include "installer/context.h"
#include "installer/install_log.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// BACKUP/N, the backup directory of component `n` of `file`.
std::string session_dir(const TpFile& file, int n);
// BACKUP/N/UNINSTALL.N.
std::string uninstall_list_of(const TpFile& file, int n);

// Puts back every file listed in component `n`'s uninstall list (its backup
// copy, an empty file for one that existed empty, or no file for one that
// did not exist), deletes the list, runs the component's AT_UNINSTALL
// commands (and AT_INTERACTIVE_UNINSTALL ones when `interactive`), then
// deletes the backup copies. Restoring the same list twice gives the same
// files, so a restore cut short may simply be run again. Never throws: an
// error stops the restore with "Error Uninstalling [%s] component %d".
void restore_component_files(const TpFile& file, const std::string& tp2_file, int n,
                             bool interactive);

// Uninstalls component `n` of `tp2_file`: every newer Installed entry is
// restored first (newest first) and becomes Temporarily_Uninstalled, then
// the component itself becomes Permanently_Uninstalled. Mods are parsed
// again through ctx.services.parse_tp2. A checkpoint of the log is written
// around every restore. Returns false after the messages of a failure.
bool uninstall_component(tp_context& ctx, const std::string& tp2_file, int n, bool interactive);

// The change a killed run left in progress in the log: an install is rolled
// back ("Recovering an interrupted install of [%s] component %d"), an
// uninstall is finished. Writes a checkpoint afterwards. A mod that cannot
// be parsed any more leaves the change recorded and throws after an error
// message: nothing else may change until it can be finished.
void recover_interrupted_change(tp_context& ctx);

}  // namespace tavik::tp
