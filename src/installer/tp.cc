/*
 * Runs one TP2 file from the language menu to the final install log. run_tp_file settles a
 * decision for each component, then walks them in order and turns each decision into a one-letter
 * answer that installs, removes or skips; reinstall_pass afterwards puts back entries that were
 * taken out temporarily. The steps share tp_context, whose file, tp2_name, language and
 * current_index must be set before a component is handled. An install saves the log with a pending
 * change before its first action, and again once it or its rollback is complete. A failing
 * component is reported and counted, and the run goes on.
 */
#include "installer/tp.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/parsing.h"
#include "installer/action.h"
#include "installer/uninstall.h"
#include "resources/load.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_or_print;

// Install also covers a re-install, because answer_install takes an installed component out first.
// Ask defers the choice to a prompt when the component's turn comes.
enum class decision { Install, Uninstall, Skip, Ask };

// The game loader's allow_missing list for the length of one TP2 run.
class allow_missing_scope {
 public:
  explicit allow_missing_scope(const std::vector<std::string>& names) {
    load::settings().allow_missing = names;
  }
  // Runs on exceptions too, so the names do not carry over to the next TP2. It empties the list
  // rather than bringing back an earlier one, so two scopes must not overlap.
  ~allow_missing_scope() { load::settings().allow_missing.clear(); }
  // A copy would clear the shared list when it is destroyed, while the original is still in use.
  allow_missing_scope(const allow_missing_scope&) = delete;
  allow_missing_scope& operator=(const allow_missing_scope&) = delete;
};

// A line of the console; end of input where it cannot be answered ends the run.
std::string required_line(tp_context& ctx, std::string_view where) {
  // The menus before the first component use this. ask_component reads its own line and treats end
  // of input as a quit instead.
  std::optional<std::string> line = ctx.read_line();
  if (!line)
    throw Failure("end of input at " + std::string(where));
  return *line;
}

void choose_language(tp_context& ctx, const TpFile& file) {
  // The context may still hold the language of an earlier TP2. Without languages, the number 0 is
  // what the log entries record.
  ctx.language.reset();
  ctx.language_number = 0;
  if (file.languages.empty())
    return;
  if (file.languages.size() == 1) {
    ctx.language = file.languages[0];
    return;
  }
  for (;;) {
    log_and_print("\nChoose your language:\n");
    for (std::size_t i = 0; i < file.languages.size(); ++i)
      log_and_print("%2d [%s]\n", static_cast<int>(i), file.languages[i].name);
    const auto n = parsing::integer_of_text(required_line(ctx, "the language menu"));
    // Choices count from 0, as printed. Text that is not a number, or a number outside the list,
    // shows the menu again.
    if (n && *n >= 0 && *n < static_cast<std::int64_t>(file.languages.size())) {
      ctx.language_number = static_cast<int>(*n);
      ctx.language = file.languages[static_cast<std::size_t>(*n)];
      return;
    }
  }
}

// The chosen language's TRA files, loaded again after every failed component.
void load_language(tp_context& ctx) {
  if (!ctx.language)
    return;
  log_and_print("Using Language [%s]\n", ctx.language->name);
  log_or_print("[%s] has %d top-level TRA files\n", ctx.language->name,
               static_cast<int>(ctx.language->tra_files.size()));
  for (const std::string& tra : ctx.language->tra_files)
    ctx.services.load_tra(tra);
}

// The log identifies a component by TP2 name and its position in the file, so i must be an index
// into file.components.
bool installed_at(const tp_context& ctx, std::size_t i) {
  return already_installed(ctx.log, ctx.tp2_name, static_cast<int>(i));
}

// One high-level question: asks until the answer is one of `choices`, then
// applies it to the components whose installed state is `installed`.
void ask_high_level(tp_context& ctx, std::vector<decision>& decisions, bool installed) {
  const char* question = installed ? "\nWhat should be done with all components that are ALREADY "
                                     "installed?\n"
                                   : "\nWhat should be done with all components that are NOT YET "
                                     "installed?\n";
  const char* choices = installed ? "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about "
                                    "each one? "
                                  : "[I]nstall them, [S]kip them, [A]sk about each one? ";
  for (;;) {
    log_and_print("%s", question);
    log_and_print("%s", choices);
    const std::string answer = util::to_upper(required_line(ctx, "a high-level question"));
    std::optional<decision> d;
    // The decisions already stand at Ask, so nothing has to be written.
    if (answer == "A")
      return;
    if (answer == "I" || answer == "R")
      d = decision::Install;
    else if (answer == "S")
      d = decision::Skip;
    else if (answer == "U" && installed)
      d = decision::Uninstall;
    // An unknown answer leaves d empty and repeats the question. So does U for components that are
    // not installed.
    if (!d)
      continue;
    for (std::size_t i = 0; i < decisions.size(); ++i)
      if (installed_at(ctx, i) == installed)
        decisions[i] = *d;
    return;
  }
}

std::vector<decision> initial_decisions(tp_context& ctx, const TpFile& file) {
  const std::size_t n = file.components.size();
  std::vector<decision> decisions(n, decision::Ask);
  // always_yes is tested first and wins when both options are set.
  if (ctx.options.always_yes) {
    std::fill(decisions.begin(), decisions.end(), decision::Install);
    return decisions;
  }
  if (ctx.options.always_uninstall) {
    for (std::size_t i = 0; i < n; ++i)
      decisions[i] = installed_at(ctx, i) ? decision::Uninstall : decision::Skip;
    return decisions;
  }
  const bool ask_every = std::any_of(file.flags.begin(), file.flags.end(), [](const TpFlag& f) {
    return std::holds_alternative<flag::AskEveryComponent>(f);
  });
  // With up to four components, or the flag set, the high-level questions are skipped and each
  // component gets its own prompt.
  if (n < 5 || ask_every)
    return decisions;
  bool some_installed = false, some_not = false;
  // The conditional expression selects one of the two variables, and the assignment sets that one.
  for (std::size_t i = 0; i < n; ++i)
    (installed_at(ctx, i) ? some_installed : some_not) = true;
  log_and_print(
      "\nThis mod has %d distinct optional components.\nTo save time, you can choose what to do "
      "with them at a high level rather\nthan being asked about each one.\n",
      static_cast<int>(n));
  // The two questions change disjoint sets of components, since the log does not change between
  // them. A question with no component to apply to is left out.
  if (some_not)
    ask_high_level(ctx, decisions, false);
  if (some_installed)
    ask_high_level(ctx, decisions, true);
  return decisions;
}

void run_actions(tp_context& ctx, const TpFile& file, const TpComponent& component) {
  for (const TpAction& a : component.actions)
    process_action(ctx, file, a);
}

// Installs component `index` of ctx.file. A failing action rolls back every
// file, the string tables and the translations, and passes the failure on.
// The new Installed entry goes to the end of the log; `replaces`, when set,
// is the entry it takes the place of (in the same checkpoint, so that the
// log never names the component twice).
void install_component(tp_context& ctx, int index, const std::string& name,
                       std::optional<std::size_t> replaces = std::nullopt) {
  const TpFile& file = *ctx.file;
  const LogEntry entry{ctx.tp2_name, ctx.language_number, index, LogState::Installed};
  // Must be taken before the first action, since the rollback returns to exactly this state.
  const std::any strings = ctx.services.save_string_state();
  // Saved to disk before any file changes, so an interrupted run leaves a record of the component
  // it was working on.
  ctx.log.pending = pending_change{pending_change::kind::Installing, entry};
  try {
    save_checkpoint(ctx.log);
  } catch (...) {
    // No action has run yet, so clearing the pending change is all there is to undo.
    ctx.log.pending.reset();
    throw;
  }
  // Must come before the actions, so that their backups go to the directory of this component.
  util::set_backup_dir(file.backup_dir, index);
  log_and_print("\nInstalling [%s]\n", name);
  try {
    run_actions(ctx, file, file.components[static_cast<std::size_t>(index)]);
  } catch (...) {
    log_and_print("\nERROR Installing [%s], rolling back to previous state\n", name);
    ctx.services.reset_dialogue_compiler();
    util::end_backups();
    // The pending change is cleared only after strings and files are restored. Until then the log
    // on disk still names the install as unfinished, even if the rollback is interrupted.
    ctx.services.restore_string_state(strings);
    restore_component_files(file, ctx.tp2_name, index, false);
    ctx.log.pending.reset();
    save_checkpoint(ctx.log);
    print_log(ctx.log);
    throw;
  }
  // The files were replaced without a sync each; the log may say Installed
  // only once they are all on disk.
  util::sync_files();
  log_and_print("\n\n");
  // Inserted at the front, so the latest success comes first.
  ctx.success_messages.insert(ctx.success_messages.begin(),
                              util::format("\nSUCCESSFULLY INSTALLED [%s]\n", name));
  // Erasing waits until the install has succeeded, so after a failed action the old entry is still
  // at its index. The index must stay valid while the actions run.
  if (replaces)
    ctx.log.entries.erase(ctx.log.entries.begin() + static_cast<std::ptrdiff_t>(*replaces));
  ctx.log.entries.push_back(entry);
  ctx.log.pending.reset();
  util::end_backups();
  save_checkpoint(ctx.log);
}

// "Y" and "R": an installed component is taken out first. When that fails,
// the component is not installed over it: its uninstall list and backups
// still describe the old installation and would be overwritten.
void answer_install(tp_context& ctx, int index, const std::string& name) {
  if (already_installed(ctx.log, ctx.tp2_name, index)) {
    log_and_print("\nRemoving old installation of [%s] first ...\n", name);
    try {
      // A false result is turned into an exception, so both kinds of failure take the same path
      // and the new install never starts.
      if (!uninstall_component(ctx, ctx.tp2_name, index, ctx.interactive))
        throw Failure("uninstallation error");
      log_and_print("\nSUCCESSFULLY REMOVED OLD [%s]\n\n", name);
    } catch (const std::exception& e) {
      log_and_print("WARNING: unable to uninstall: %s\n", failure_text(e));
      // Passed on to answer_with_handler, which counts the failure and reloads the language.
      throw;
    }
  }
  install_component(ctx, index, name);
}

// Returns whether the component is finished.
bool handle_answer(tp_context& ctx, std::vector<decision>& decisions, const std::string& answer,
                   const std::string& name) {
  const int index = ctx.current_index;
  if (answer == "N") {
    log_and_print("\nSkipping [%s]\n", name);
    return true;
  }
  if (answer == "Q") {
    // The walk over the components still continues, but finds Skip for each of the remaining ones.
    // Those installed earlier in the run stay.
    std::fill(decisions.begin(), decisions.end(), decision::Skip);
    return true;
  }
  if (answer == "U") {
    log_and_print("\nRemoving [%s]\n", name);
    if (!uninstall_component(ctx, ctx.tp2_name, index, ctx.interactive))
      throw Failure("uninstallation error");
    log_and_print("\n\nSUCCESSFULLY REMOVED [%s]\n\n", name);
    return true;
  }
  if (answer == "Y" || answer == "R") {
    answer_install(ctx, index, name);
    return true;
  }
  // Any other answer does nothing, and the prompt is repeated.
  return false;
}

// The component error handler; returns whether the component is finished.
bool handle_error(tp_context& ctx, const std::exception& e, const std::string& name) {
  log_and_print("ERROR: %s\n", failure_text(e));
  // Counts failed attempts, so a component that fails twice at its prompt adds 2.
  ++ctx.failed_components;
  ctx.services.reset_dialogue_compiler();
  log_and_print("PLEASE email the file %s to %s\n", util::log_file_name(), ctx.file->author);
  bool finished = false;
  // Without always_yes the result is false, which makes the Ask loop put the question again. The
  // Install and Uninstall cases ignore the result and move on.
  if (ctx.options.always_yes) {
    log_and_print("Automatically Skipping [%s] because of error.\n", name);
    finished = true;
  }
  load_language(ctx);
  return finished;
}

bool answer_with_handler(tp_context& ctx, std::vector<decision>& decisions,
                         const std::string& answer, const std::string& name) {
  try {
    // This is the boundary that keeps one component's failure from ending the run; an exception
    // thrown by handle_error itself still gets out.
    return handle_answer(ctx, decisions, answer, name);
  } catch (const std::exception& e) {
    return handle_error(ctx, e, name);
  }
}

std::string ask_component(tp_context& ctx, const std::string& name) {
  if (already_installed(ctx.log, ctx.tp2_name, ctx.current_index))
    log_and_print("\nInstall Component [%s]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ",
                  name);
  else
    log_and_print("\nInstall Component [%s]\n[Y]es or [N]o or [Q]uit? ", name);
  // Ending quietly here, rather than by an exception, lets run_tp_file go on to the re-install
  // pass and the final save of the log.
  const std::optional<std::string> line = ctx.read_line();
  if (!line) {
    log_and_print("\nEnd of input: not installing [%s] or any later component.\n", name);
    return "Q";
  }
  return util::to_upper(*line);
}

void handle_component(tp_context& ctx, std::vector<decision>& decisions) {
  // Advances the index itself, so it must be called once per component, in order, starting from
  // -1.
  const int index = ++ctx.current_index;
  const TpComponent& component = ctx.file->components[static_cast<std::size_t>(index)];
  const std::string name = ctx.services.display_string(component.name);
  print_log(ctx.log);
  ctx.services.reset_dialogue_compiler();
  switch (decisions[static_cast<std::size_t>(index)]) {
    case decision::Install:
      answer_with_handler(ctx, decisions, "Y", name);
      break;
    case decision::Uninstall:
      answer_with_handler(ctx, decisions, "U", name);
      break;
    case decision::Skip:
      break;
    case decision::Ask:
      // Asks until the component is finished. Each round asks anew whether it is installed, so
      // after a failed re-install the prompt fits the current log.
      for (bool finished = false; !finished;) {
        finished = answer_with_handler(ctx, decisions, ask_component(ctx, name), name);
        ctx.services.reset_dialogue_compiler();
      }
      break;
  }
}

// The language of a re-installed entry; none when it cannot be loaded.
void reinstall_language(tp_context& ctx, const TpFile& file, int number) {
  ctx.language.reset();
  ctx.language_number = 0;
  try {
    // The number comes from an old log entry, and the TP2 may have fewer languages now. The
    // failure is caught below, and the re-install goes on without a language.
    if (number < 0 || static_cast<std::size_t>(number) >= file.languages.size())
      throw Failure(util::format("no language %d", number));
    ctx.language = file.languages[static_cast<std::size_t>(number)];
    ctx.language_number = number;
    log_and_print("Re-Installing Using Language [%s]\n", ctx.language->name);
    for (const std::string& tra : ctx.language->tra_files)
      ctx.services.load_tra(tra);
  } catch (const std::exception&) {
    ctx.language.reset();
    ctx.language_number = 0;
  }
}

// Re-installs entry `i`; throws when it cannot.
void reinstall_entry(tp_context& ctx, std::size_t i, bool& pushed) {
  // A copy, because install_component erases this entry from the vector.
  const LogEntry e = ctx.log.entries[i];
  const TpFile file = ctx.services.parse_tp2(e.tp2_file);
  ctx.services.reset_dialogue_compiler();
  ctx.services.push_empty_translations();
  // Set only after the push has succeeded, so the caller pops exactly when there is something to
  // pop. If parsing the TP2 fails, it stays false.
  pushed = true;
  // Points to a local object, so it must not be used once this function has ended. reinstall_pass
  // puts the caller's pointer back after the walk.
  ctx.file = &file;
  ctx.tp2_name = e.tp2_file;
  ctx.current_index = e.component;
  reinstall_language(ctx, file, e.language);
  // The TP2 may have changed since the entry was logged, so its component number is checked before
  // it is used as an index.
  if (e.component < 0 || static_cast<std::size_t>(e.component) >= file.components.size())
    throw Failure(util::format("component %d is not in [%s]", e.component, e.tp2_file));
  const std::string name =
      ctx.services.display_string(file.components[static_cast<std::size_t>(e.component)].name);
  // The entry keeps its old language number even when the language is gone.
  ctx.language_number = e.language;
  // Passing i makes the new entry replace the old one, which reinstall_pass relies on when it
  // keeps its index.
  install_component(ctx, e.component, name, i);
  ctx.file = nullptr;
  ctx.services.reset_dialogue_compiler();
  ctx.services.pop_translations();
  pushed = false;
}

}  // namespace

void reinstall_pass(tp_context& ctx) {
  // reinstall_entry overwrites these fields for each entry, so they are kept here and put back at
  // the end.
  const TpFile* file = ctx.file;
  const std::string tp2_name = ctx.tp2_name;
  const std::optional<TpLanguage> language = ctx.language;
  const int language_number = ctx.language_number;
  ctx.interactive = false;
  // Re-installed entries leave their place for the end of the log, so the
  // walk goes on at the same index; a failed one stays where it was.
  std::size_t taken_out = 0;
  // Counted up front, so the walk ends after the entries that were waiting at the start, however
  // the log is reordered meanwhile.
  for (const LogEntry& e : ctx.log.entries)
    taken_out += e.state == LogState::Temporarily_Uninstalled ? 1 : 0;
  // Example with A installed and B, C taken out: at index 1, B succeeds and the log becomes A, C,
  // B. Index 1 now holds C, whose success gives A, B, C, and seen reaches 2.
  for (std::size_t i = 0, seen = 0; seen < taken_out && i < ctx.log.entries.size();) {
    const LogEntry e = ctx.log.entries[i];
    if (e.state != LogState::Temporarily_Uninstalled) {
      ++i;
      continue;
    }
    ++seen;
    log_and_print("\nRe-Installing [%s] component %d\n", e.tp2_file, e.component);
    bool pushed = false;
    try {
      reinstall_entry(ctx, i, pushed);
    } catch (const std::exception& ex) {
      log_and_print("ERROR Re-Installing [%s] component %d\nTry to re-install it manually.\n%s\n",
                    e.tp2_file, e.component, failure_text(ex));
      ++ctx.failed_components;
      if (pushed)
        ctx.services.pop_translations();
      // Only marked here and saved at once; removing it now would shift the later entries during
      // the walk.
      ctx.log.entries[i].state = LogState::Permanently_Uninstalled;
      save_checkpoint(ctx.log);
      ++i;
    }
  }
  // Drops the entries whose re-install failed. The caller must save the log afterwards, as
  // run_tp_file does.
  std::erase_if(ctx.log.entries,
                [](const LogEntry& e) { return e.state == LogState::Permanently_Uninstalled; });
  ctx.file = file;
  ctx.tp2_name = tp2_name;
  ctx.language = language;
  ctx.language_number = language_number;
}

void run_tp_file(tp_context& ctx, const std::string& tp2_name, const TpFile& file) {
  const allow_missing_scope allowed(file.allow_missing);
  ctx.file = &file;
  ctx.tp2_name = tp2_name;
  ctx.interactive = true;
  // handle_component increments before use, so the first component gets index 0.
  ctx.current_index = -1;
  choose_language(ctx, file);
  load_language(ctx);
  std::vector<decision> decisions = initial_decisions(ctx, file);
  for (std::size_t i = 0; i < file.components.size(); ++i)
    handle_component(ctx, decisions);
  // Comes after the last component, so the entries are put back on top of the finished changes of
  // this TP2.
  reinstall_pass(ctx);
  save_install_log(ctx.log);
}

}  // namespace tavik::tp
