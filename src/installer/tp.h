// The installer driver: runs one parsed TP2 file against the loaded game. It
// chooses the language, decides for every component whether to install,
// re-install, uninstall or skip it (console questions, or --yes and
// --uninstall), installs a component with its own backup session so that a
// failure rolls it back, keeps the install log, re-installs at the end what
// had to be taken out, and saves the log. The command-line driver and Setup
// mode call run_tp_file once per TP2 file.
#pragma once

#include <string>

#include "installer/context.h"
#include "installer/install_log.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// Runs `file`, parsed from `tp2_name` (the name exactly as given: the key of
// its log entries). `ctx` brings the game, the services, the log, the
// command-line modes, the success-message list and the console; this sets
// its per-file fields. Errors inside a component are reported and never
// leave; errors of the steps around the components (the language menu, the
// high-level questions, saving the log) do. End of input on the console:
// at the language menu and the high-level questions it ends the run with a
// failure before anything changed; at a component question it acts as "Q".
void run_tp_file(tp_context& ctx, const std::string& tp2_name, const TpFile& file);

// The re-install pass at the end of a TP2 run: every Temporarily_Uninstalled
// entry is installed again ("Y", not asking) in its own mod's language and
// moves to the end of the log; a failure leaves it Permanently_Uninstalled.
// Permanently_Uninstalled entries are dropped.
void reinstall_pass(tp_context& ctx);

}  // namespace tavik::tp
