/*
 * Sets up a loaded game in a temporary folder, makes that folder the working directory and runs
 * parsed TP2 actions in it. The constructor builds the folder, enters it, opens the log, loads the
 * game and only then wires the services and the context, each step relying on the ones before. The
 * log, the loader settings, the backup session and the working directory belong to the whole
 * process, so the destructor resets them and two fixtures must not overlap.
 */
#include "support/install_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "cli/install_services.h"
#include "cli/script_services.h"
#include "cli/services.h"
#include "core/backup.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "dialogue/dc.h"
#include "dialogue/tra.h"
#include "installer/action.h"
#include "installer/install_log.h"
#include "lang/dparser.h"

namespace tavik::testing {

namespace {

constexpr const char* kLogName = "TSETUP.DEBUG";
constexpr const char* kBackupDir = "mod/backup";

std::string current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr)
    throw std::runtime_error("getcwd failed");
  return buffer;
}

}  // namespace

// `sessions` is declared first because members are initialized in that order, and both `dialogue`
// and `services` are built from it.
struct install_fixture::wiring {
  explicit wiring(load::game& g)
      : sessions(g), dialogue(sessions), services(cli::installer_services(sessions)) {
    dialogue.end();
  }
  cli::run_sessions sessions;
  cli::game_context_scope dialogue;
  tp::tp_services services;
  tp::install_log log;
  std::vector<std::string> success_messages;
};

install_fixture::install_fixture(const game_spec& shape) : old_cwd_(current_directory()) {
  shape.build(dir_.path());
  // The log name, the game folder "." and the backup folder are all relative, so this has to come
  // before they are used.
  if (::chdir(dir_.path().c_str()) != 0)
    throw std::runtime_error("chdir failed");
  util::set_log_file(kLogName, {});
  load::settings() = load::loader_settings{};
  load::settings().game_dirs = {"."};
  ::testing::internal::CaptureStdout();
  // Loading may print. The capture must be ended on failure too, because GoogleTest allows only
  // one capture of standard output at a time.
  try {
    game_ = std::make_unique<load::game>(load::load_game());
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  ::testing::internal::GetCapturedStdout();
  wiring_ = std::make_unique<wiring>(*game_);
  ctx_ = std::unique_ptr<tp::tp_context>(
      new tp::tp_context{.game = *game_,
                         .services = wiring_->services,
                         .log = wiring_->log,
                         .options = {},
                         .success_messages = wiring_->success_messages,
                         .read_line = [] { return std::optional<std::string>(); },
                         .file = nullptr,
                         .tp2_name = "mod/test.tp2",
                         .interactive = true,
                         .language = std::nullopt,
                         .language_number = 0,
                         .current_index = 0,
                         .random_state = 0});
}

install_fixture::~install_fixture() {
  util::end_backups();
  util::close_log();
  load::settings() = load::loader_settings{};
  // The context was made from the wiring, and the wiring from the game, so they go in reverse.
  // `game_` and `dir_` follow after this body.
  ctx_.reset();
  wiring_.reset();
  if (::chdir(old_cwd_.c_str()) != 0)
    ADD_FAILURE() << "cannot return to " << old_cwd_;
}

// Puts the BACKUP and AUTHOR lines before `body`, so callers give just the rest. On failure the
// exception carries what the parser printed.
tp::TpFile install_fixture::parse(const std::string& body) {
  const std::string text = std::string("BACKUP ~") + kBackupDir + "~ AUTHOR ~tests~\n" + body;
  dlexer::d_lexer lexer(text);
  parsing::context_guard guard("test.tp2", &lexer);
  ::testing::internal::CaptureStdout();
  try {
    tp::TpFile f = dparser::parse_tp2_file(lexer);
    ::testing::internal::GetCapturedStdout();
    return f;
  } catch (...) {
    const std::string printed = ::testing::internal::GetCapturedStdout();
    throw std::runtime_error("test TP2 does not parse: " + printed);
  }
}

action_run install_fixture::run(const tp::TpFile& file, int n) {
  util::make_directory("mod");
  util::make_directory(kBackupDir);
  ctx_->file = &file;
  load::settings().allow_missing = file.allow_missing;
  action_run r;
  ::testing::internal::CaptureStdout();
  try {
    // Inside the try block, so a failure to open the backup session is returned in `failure` like
    // one from an action. The same holds for a component number out of range, which `at` reports
    // by throwing.
    util::set_backup_dir(file.backup_dir, n);
    for (const tp::TpAction& a : file.components.at(static_cast<std::size_t>(n)).actions)
      tp::process_action(*ctx_, file, a);
  } catch (const std::exception& e) {
    r.failure = failure_text(e);
  }
  // Reached after success and after a caught failure alike, so the session is closed before the
  // next run.
  util::end_backups();
  r.printed = ::testing::internal::GetCapturedStdout();
  load::settings().allow_missing.clear();
  return r;
}

action_run install_fixture::run_actions(const std::string& actions) {
  const tp::TpFile file = parse("BEGIN ~test component~\n" + actions);
  return run(file, 0);
}

cli::run_sessions& install_fixture::sessions() { return wiring_->sessions; }

std::string install_fixture::log_text() const {
  // Log lines may still sit in the stream's buffer, and reading the file would miss them.
  std::fflush(util::log_channel());
  return read_file(dir_.file(kLogName));
}

std::map<std::string, std::string> install_fixture::game_files() const {
  std::map<std::string, std::string> files = dir_.snapshot();
  // The slash ends the prefix, so "mod/backup/0/x" is dropped while "mod/backup2/x" is kept.
  std::erase_if(files, [](const auto& f) {
    return f.first == kLogName || f.first.rfind(std::string(kBackupDir) + "/", 0) == 0;
  });
  return files;
}

}  // namespace tavik::testing
