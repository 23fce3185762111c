// A game folder to run install actions in: built from a game_spec in a
// temporary directory, which is the working directory while the fixture
// lives (mods name their files relative to the game folder), loaded, with
// a log file, and with the installer's services wired to the program's own
// dialogue, script and string units as the driver wires them.
#pragma once

#include <memory>
#include <string>

#include "installer/context.h"
#include "resources/load.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::cli {
struct run_sessions;
}

namespace tavik::testing {

// What running actions printed, and the failure that ended them.
struct action_run {
  std::string printed;  // standard output
  std::string failure;  // failure_text of the failure, or "" when none
};

class install_fixture {
 public:
  explicit install_fixture(const game_spec& shape);
  ~install_fixture();
  install_fixture(const install_fixture&) = delete;
  install_fixture& operator=(const install_fixture&) = delete;

  const temp_dir& dir() const { return dir_; }
  load::game& game() { return *game_; }
  tp::tp_context& ctx() { return *ctx_; }
  // The sessions the services work on, as the driver makes them for a run.
  cli::run_sessions& sessions();

  // A TP2 file: BACKUP mod/backup, then `body` (languages, components).
  tp::TpFile parse(const std::string& body);
  // Runs every action of component `n` of `file` with standard output
  // captured, in backup session n (so writes are listed and backed up);
  // stops at the first failure.
  action_run run(const tp::TpFile& file, int n = 0);
  // parse and run in one: `actions` are the actions of one component.
  action_run run_actions(const std::string& actions);
  // The log file's text so far.
  std::string log_text() const;
  // Every file of the folder except the log and the mod's backup folder.
  std::map<std::string, std::string> game_files() const;

 private:
  temp_dir dir_;
  std::string old_cwd_;
  std::unique_ptr<load::game> game_;
  struct wiring;
  std::unique_ptr<wiring> wiring_;
  std::unique_ptr<tp::tp_context> ctx_;
};

}  // namespace tavik::testing
