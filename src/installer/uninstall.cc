#include "installer/uninstall.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/arch.h"
#include "core/backup.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parallel.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_or_print;

std::vector<std::string> listed_paths(const std::string& list) {
  const std::string bytes = util::load_file(list);
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = bytes.find('\n', at);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    if (stop > at)
      paths.push_back(bytes.substr(at, stop - at));
    at = stop + 1;
  }
  return paths;
}

// One listed file back as it was; returns its backup copy, if any, which
// stays in place until the whole list is restored.
std::optional<std::string> restore_one(const std::string& session, const std::string& path) {
  if (auto copy = util::backup_copy_status(session, path)) {
    log_or_print("  Restoring backed-up [%s]\n", copy->path);
    // The copy keeps its name (a second one at most): a run killed before
    // the list is removed restores from it again.
    util::replace_with_copy(*copy, path);
    return copy->path;
  }
  if (util::existed_empty(session, path)) {
    log_or_print("  Restoring empty [%s]\n", path);
    util::write_file_atomic(path, "", false);
    return std::nullopt;
  }
  log_or_print("  Deleting [%s] (to restore original game condition)\n", path);
  try {
    util::remove_file(path);
  } catch (const std::exception& e) {
    log_or_print("Unable to Unlink [%s]: %s", path, e.what());
  }
  return std::nullopt;
}

// Lists this long are restored by a few threads: on a disk that discards
// the blocks of every file it frees, each removal and each rename over an
// installed file waits for the device, and those waits overlap. A shorter
// list is not worth starting a thread for.
constexpr std::size_t kThreadedFrom = 16;
constexpr std::size_t kMaxThreads = 8;

// Calls job(i) for every i below n (see util::for_each_index), on a few
// threads when n is kThreadedFrom or more.
void for_each_index(std::size_t n, const std::function<bool(std::size_t)>& job) {
  const std::size_t threads =
      n < kThreadedFrom
          ? 1
          : std::min({kMaxThreads, util::hardware_threads(), n / (kThreadedFrom / 2)});
  util::for_each_index(n, threads, job);
}

// One listed file's restore, worked out on the calling thread before any
// listed file changes (so that every lookup in the caches is made there),
// carried out by `act` on any thread, then reported and finished by
// `report` on the calling thread, in the order of the list.
struct restore_step {
  enum class kind { from_copy, empty, remove } what = kind::remove;
  std::string path;           // as listed
  util::path_status target;   // what is there now
  util::copy_over copy;       // from_copy
  util::link_outcome linked;  // from_copy, once acted
  int remove_error = 0;       // remove, once acted: errno, or 0
};

restore_step plan_step(const std::string& session, const std::string& path) {
  restore_step s;
  s.path = path;
  s.target = util::resolve_status(path);
  if (auto copy = util::backup_copy_status(session, path)) {
    s.what = restore_step::kind::from_copy;
    s.copy = util::prepare_copy_over(*copy, path, s.target);
  } else if (util::existed_empty(session, path)) {
    s.what = restore_step::kind::empty;
  }
  return s;
}

// The file work of a step, without a message or a cache: false when it
// failed in a way that ends the restore.
bool act(restore_step& s) {
  switch (s.what) {
    case restore_step::kind::from_copy:
      s.linked = util::link_over(s.copy);
      return s.linked.what != util::link_outcome::kind::failed;
    case restore_step::kind::remove:
      s.remove_error = ::unlink(s.target.path.c_str()) == 0 ? 0 : errno;
      return true;
    case restore_step::kind::empty:
      return true;  // an atomic write, which only the calling thread makes
  }
  return true;
}

// The messages restore_one prints for the step, and the rest of its work.
// Returns the step's backup copy, if any.
std::optional<std::string> report(const restore_step& s) {
  switch (s.what) {
    case restore_step::kind::from_copy:
      log_or_print("  Restoring backed-up [%s]\n", s.copy.from.path);
      util::settle_copy_over(s.copy, s.linked);
      return s.copy.from.path;
    case restore_step::kind::empty:
      log_or_print("  Restoring empty [%s]\n", s.path);
      util::write_file_atomic(s.path, "", false);
      return std::nullopt;
    case restore_step::kind::remove:
      log_or_print("  Deleting [%s] (to restore original game condition)\n", s.path);
      if (s.remove_error == 0)
        util::note_removed(s.target.path);
      else
        log_or_print("Unable to Unlink [%s]: %s", s.path,
                     s.path + ": " + std::strerror(s.remove_error));
      return std::nullopt;
  }
  return std::nullopt;
}

// False when two steps name one file (two spellings of a path the list
// holds twice): their order matters, so the list is restored one by one.
bool targets_distinct(const std::vector<restore_step>& steps) {
  std::unordered_set<std::string> seen;
  seen.reserve(steps.size());
  for (const restore_step& s : steps) {
    const std::string key =
        s.target.exists ? std::to_string(s.target.device) + ":" + std::to_string(s.target.inode)
                        : "/" + s.target.path;
    if (!seen.insert(key).second)
      return false;
  }
  return true;
}

// Restores every listed file, on a few threads for a long list; returns
// the backup copies used. Prints and fails as restoring them one by one
// in list order would.
std::vector<std::string> restore_listed(const std::string& session,
                                        const std::vector<std::string>& paths) {
  std::vector<std::string> copies;
  std::vector<restore_step> steps;
  if (paths.size() >= kThreadedFrom) {
    steps.reserve(paths.size());
    for (const std::string& path : paths)
      steps.push_back(plan_step(session, path));
  }
  if (steps.empty() || !targets_distinct(steps)) {
    for (const std::string& path : paths)
      if (auto copy = restore_one(session, path))
        copies.push_back(std::move(*copy));
    return copies;
  }
  for_each_index(steps.size(), [&](std::size_t i) { return act(steps[i]); });
  for (const restore_step& s : steps)
    if (auto copy = report(s))
      copies.push_back(std::move(*copy));
  return copies;
}

void run_uninstall_commands(const TpFile& file, int n, bool interactive) {
  if (n < 0 || static_cast<std::size_t>(n) >= file.components.size())
    throw Failure(util::format("component %d is not in the file", n));
  for (const TpAction& a : file.components[static_cast<std::size_t>(n)].actions) {
    const std::string* command = nullptr;
    if (const auto* u = std::get_if<action::AtUninstall>(&a.node))
      command = &u->command;
    else if (const auto* iu = std::get_if<action::AtInteractiveUninstall>(&a.node);
             iu != nullptr && interactive)
      command = &iu->command;
    if (command == nullptr)
      continue;
    const std::string line = arch::host_command(arch::view_command(*command));
    if (arch::run_command(line) < 0)
      throw Failure("cannot run [" + line + "]");
  }
}

void restore_files(const TpFile& file, const std::string& tp2_file, int n, bool interactive,
                   bool after_kill) {
  try {
    const std::string session = session_dir(file, n);
    const std::string list = uninstall_list_of(file, n);
    const std::vector<std::string> paths = listed_paths(list);
    log_and_print("Will uninstall %d files for [%s] component %d.\n",
                  static_cast<int>(paths.size()), tp2_file, n);
    if (after_kill)
      util::remove_temporaries_of(paths);
    const std::vector<std::string> copies = restore_listed(session, paths);
    // Only now, with every restored file on disk: until the list is gone,
    // running the restore again must still find every copy.
    util::sync_files();
    util::remove_file(list);
    for_each_index(copies.size(), [&](std::size_t i) {
      ::unlink(copies[i].c_str());  // as backup_copy_status spelled it
      return true;
    });
    util::forget_backup_records(session);
    run_uninstall_commands(file, n, interactive);
    log_and_print("Uninstalled    %d files for [%s] component %d.\n",
                  static_cast<int>(paths.size()), tp2_file, n);
  } catch (const std::exception& e) {
    log_and_print("Error Uninstalling [%s] component %d:\n%s\n", tp2_file, n, failure_text(e));
  }
}

constexpr const char* kTooOld =
    "ERROR: This Mod is too old (or too new) to uninstall that component for you.\n"
    "Upgrade to the newest versions of this mod and that one and try again.\n";

// Restores the files of `e`'s component between two checkpoints: the first
// records the change in progress, the second `e` in its new `state`. Throws
// when its mod cannot be read, with nothing changed.
void restore_checkpointed(tp_context& ctx, LogEntry& e, pending_change::kind change,
                          bool interactive, LogState state) {
  const TpFile file = ctx.services.parse_tp2(e.tp2_file);
  ctx.log.pending = pending_change{change, e};
  save_checkpoint(ctx.log);
  restore_component_files(file, e.tp2_file, e.component, interactive);
  e.state = state;
  ctx.log.pending.reset();
  save_checkpoint(ctx.log);
}

// Takes one newer component out for now. False when its mod cannot be read.
bool take_out_temporarily(tp_context& ctx, LogEntry& e) {
  log_or_print("We must temporarily uninstall [%s] component %d\n", e.tp2_file, e.component);
  try {
    restore_checkpointed(ctx, e, pending_change::kind::TemporarilyUninstalling, false,
                         LogState::Temporarily_Uninstalled);
    return true;
  } catch (const std::exception& ex) {
    ctx.log.pending.reset();
    log_and_print(std::string(kTooOld) + "[%s]\n", failure_text(ex));
    return false;
  }
}

bool take_out_target(tp_context& ctx, LogEntry& e, bool interactive) {
  switch (e.state) {
    case LogState::Installed:
      try {
        restore_checkpointed(ctx, e, pending_change::kind::Uninstalling, interactive,
                             LogState::Permanently_Uninstalled);
        return true;
      } catch (const std::exception&) {
        ctx.log.pending.reset();
        log_and_print(kTooOld);
        return false;
      }
    case LogState::Temporarily_Uninstalled:
      e.state = LogState::Permanently_Uninstalled;
      save_checkpoint(ctx.log);
      return true;
    case LogState::Permanently_Uninstalled:
      log_and_print("Internal Error: mod component [%s] %d already uninstalled\n", e.tp2_file,
                    e.component);
      return true;
  }
  return true;
}

}  // namespace

std::string session_dir(const TpFile& file, int n) {
  return file.backup_dir + "/" + std::to_string(n);
}

std::string uninstall_list_of(const TpFile& file, int n) {
  return session_dir(file, n) + "/UNINSTALL." + std::to_string(n);
}

void restore_component_files(const TpFile& file, const std::string& tp2_file, int n,
                             bool interactive) {
  restore_files(file, tp2_file, n, interactive, false);
}

bool uninstall_component(tp_context& ctx, const std::string& tp2_file, int n, bool interactive) {
  log_or_print("uninstall: %s %d\n", tp2_file, n);
  if (!already_installed(ctx.log, tp2_file, n)) {
    log_and_print("Internal Error: trying to uninstall non-installed mod component [%s] %d\n",
                  tp2_file, n);
    return false;
  }
  if (temporarily_uninstalled(ctx.log, tp2_file, n)) {
    log_or_print("uninstall: %s %d already temporarily uninstalled\n", tp2_file, n);
    mark_permanently_uninstalled(ctx.log, tp2_file, n);
    save_checkpoint(ctx.log);
    return true;
  }
  // The log keeps its order: the walk changes states only, newest first.
  for (std::size_t i = ctx.log.entries.size(); i-- > 0;) {
    LogEntry& e = ctx.log.entries[i];
    if (e.tp2_file == tp2_file && e.component == n)
      return take_out_target(ctx, e, interactive);
    if (e.state == LogState::Installed && !take_out_temporarily(ctx, e))
      return false;
  }
  return true;
}

void recover_interrupted_change(tp_context& ctx) {
  if (!ctx.log.pending)
    return;
  const pending_change change = *ctx.log.pending;
  const LogEntry& e = change.entry;
  const bool installing = change.what == pending_change::kind::Installing;
  log_and_print(installing ? "Recovering an interrupted install of [%s] component %d\n"
                           : "Recovering an interrupted uninstall of [%s] component %d\n",
                e.tp2_file, e.component);
  TpFile file;
  try {
    file = ctx.services.parse_tp2(e.tp2_file);
  } catch (const std::exception& ex) {
    // Going on would install over files the log cannot account for.
    log_and_print("ERROR: cannot recover [%s] component %d: %s\n", e.tp2_file, e.component,
                  failure_text(ex));
    throw;
  }
  // A list that is gone was restored completely before the kill.
  if (util::file_exists(uninstall_list_of(file, e.component)))
    restore_files(file, e.tp2_file, e.component, false, true);
  if (!installing) {
    const LogState now = change.what == pending_change::kind::Uninstalling
                             ? LogState::Permanently_Uninstalled
                             : LogState::Temporarily_Uninstalled;
    for (std::size_t i = ctx.log.entries.size(); i-- > 0;) {
      LogEntry& entry = ctx.log.entries[i];
      if (entry.tp2_file == e.tp2_file && entry.component == e.component &&
          entry.state == LogState::Installed) {
        entry.state = now;
        break;
      }
    }
  }
  ctx.log.pending.reset();
  save_checkpoint(ctx.log);
}

}  // namespace tavik::tp
