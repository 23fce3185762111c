/*
 * Connects the installer to the run's sessions and carries out the TP2 step. The installer
 * receives a table of callbacks that forward to the script, dialogue and translation units; they
 * hold references into the run, so what one changes the next one sees. String state can be saved
 * as an opaque value and put back later. The TP2 step reads the log, recovers an interrupted
 * change, then parses and runs the files one after another, passing the count of failed components
 * out even when an exception ends it.
 */
#include "cli/install_services.h"

#include <cstdio>
#include <iostream>

#include "cli/script_services.h"
#include "cli/services.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "dialogue/dc.h"
#include "dialogue/tra.h"
#include "installer/tp.h"
#include "installer/uninstall.h"

namespace tavik::cli {
namespace {

// Everything string resolution changes while a component installs: the
// string session (translation stack, string context, pending new strings),
// and the string tables that STRING_SET and forced strings change. Table
// copies share the loaded file's bytes, so a snapshot costs the changed
// entries only.
struct string_state {
  tra::string_session strings;
  tlk::tlk_table dialog;
  tlk::text_index text_index;
  std::optional<tlk::tlk_table> dialogf;
  // The changed flags travel with the tables: putting back an old table but leaving its flag set
  // would still mark it as changed.
  bool dialog_changed = false;
  bool dialogf_changed = false;
};

// The values are matched to the fields of string_state by position. The last two are both bool, so
// swapping them would compile and mix up the two tables' flags.
string_state save_strings(const run_sessions& run) {
  const load::game& g = run.game;
  return {run.strings, g.dialog, g.text_index, g.dialogf, g.dialog_changed, g.dialogf_changed};
}

// The text index goes back together with the dialog table, so the two stay a pair from the same
// moment. The session assignment also brings back the context that set_game_context may have
// replaced since the save.
void restore_strings(run_sessions& run, const string_state& s) {
  load::game& g = run.game;
  run.strings = s.strings;
  g.dialog = s.dialog;
  g.text_index = s.text_index;
  g.dialogf = s.dialogf;
  g.dialog_changed = s.dialog_changed;
  g.dialogf_changed = s.dialogf_changed;
}

// Larger logs are refused rather than read: a log of this size already
// lists half a million components.
constexpr std::int64_t kMaxLogSize = util::kMaxFileSize;

// Checks the size before anything is read, and throws on failure; read_install_log turns that into
// a warning and an empty log.
tp::install_log read_log_file(const std::string& file) {
  if (util::file_size(file) > kMaxLogSize)
    throw Failure(
        util::format("[%s] is larger than %d bytes", file, static_cast<int>(kMaxLogSize)));
  std::vector<tp::LogEntryText> parsed = parse_log(file);
  tp::install_log log = tp::log_from_file(std::move(parsed), util::read_source_file(file));
  log.file = file;
  return log;
}

}  // namespace

tp::tp_services installer_services(run_sessions& run) {
  load::game& g = run.game;
  tp::tp_services s;
  s.parse_tp2 = [](const std::string& file) { return parse_tp2(file); };
  s.load_tra = [&run](const std::string& file) { load_tra(run, file); };
  s.queue_d = [&run](const std::string& file) { queue_d(run, file); };
  s.compile_baf = [&run](const std::string& file) {
    script_services::compile_baf(run.scripts, file);
  };
  s.load_script = [&run](const std::string& name, std::string_view bytes) {
    return script_services::load_script(run.scripts, name, bytes);
  };
  s.emit_dialogues = [&run](const std::string& directory) { emit_dialogues(run, directory); };
  s.reset_dialogue_compiler = [&run] { dc::reset_dialogue_compiler(run.compile); };
  // Yields a plain number: std::get throws std::bad_variant_access if the resolved string is not a
  // strref.
  s.resolve_string = [&run, &g](const dlg::tlk_string& str) {
    return std::get<dlg::strref>(tra::resolve_string(run.strings, g, str)).number;
  };
  s.display_string = [&run, &g](const dlg::tlk_string& str) {
    return tra::display_string(run.strings, g, str);
  };
  s.push_translations = [&run] { tra::push_translation_table_copy(run.strings); };
  s.pop_translations = [&run] { tra::pop_translation_table(run.strings); };
  s.push_empty_translations = [&run] { tra::push_translation_table(run.strings); };
  // Looks in the top table only; a number missing there gives nullopt, and the tables below are
  // not tried.
  s.translation = [&run](std::int32_t n) -> std::optional<dlg::tlk_string> {
    const auto& top = tra::top_table(run.strings);
    const auto it = top.find(n);
    if (it == top.end())
      return std::nullopt;
    return it->second;
  };
  s.set_game_context = [&run](load::game* game) { run.strings.context = game; };
  s.save_string_state = [&run]() -> std::any { return save_strings(run); };
  // Accepts only a value made by save_string_state; any_cast throws std::bad_any_cast for another
  // type. The saved value is not consumed, so it can be restored again.
  s.restore_string_state = [&run](const std::any& saved) {
    restore_strings(run, std::any_cast<const string_state&>(saved));
  };
  return s;
}

std::optional<std::string> console_line() {
  std::string line;
  // A last line without a line feed is still returned, since getline fails only when it reads
  // nothing. An empty line gives an empty string, which differs from the nullopt at the end of
  // input.
  if (!std::getline(std::cin, line))
    return std::nullopt;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

tp::install_log read_install_log(const std::string& file) {
  // What a run killed while it saved the log left beside it.
  util::remove_temporaries_of({file});
  try {
    return read_log_file(file);
  } catch (const std::exception& e) {
    util::log_or_print("WARNING: parsing log [%s]: %s\n", file, failure_text(e));
    // An empty or missing log holds nothing worth keeping, so only one with content is renamed,
    // for example Tavik.log to Tavik.log.damaged.
    if (util::file_size(file) > 0) {
      const std::string kept = file + ".damaged";
      if (std::rename(util::resolve_case(file).c_str(), kept.c_str()) == 0)
        util::log_and_print("WARNING: the unreadable [%s] is kept as [%s]\n", file, kept);
    }
    tp::install_log empty;
    empty.file = file;
    return empty;
  }
}

void run_tp2_files(run_sessions& s, const run_config& cfg, tp2_outcome& outcome) {
  tp::install_log log = read_install_log();
  const tp::tp_services services = installer_services(s);
  tp::tp_context ctx{
      .game = s.game,
      .services = services,
      .log = log,
      .options = {.always_yes = cfg.answer_yes, .always_uninstall = cfg.answer_uninstall},
      .success_messages = outcome.success_messages,
      .read_line = console_line};
  // Adds the failures in its destructor, so they are counted on a throw too: with two failed
  // components before a file throws, the total still grows by two. It is declared after ctx and so
  // destroyed before it.
  const struct count_failures {
    tp::tp_context& ctx;
    int& total;
    ~count_failures() { total += ctx.failed_components; }
  } counted{ctx, outcome.failed_components};
  tp::recover_interrupted_change(ctx);
  for (const std::string& file : cfg.tp2_files) {
    if (util::file_size(file) == 0)
      continue;
    try {
      const tp::TpFile tree = parse_tp2(file);
      tp::run_tp_file(ctx, file, tree);
    } catch (const std::exception& e) {
      // Covers failures while running the file as well as while parsing it. The rethrow ends the
      // loop, so the files after this one are not run.
      util::log_and_print("ERROR: problem parsing TP file [%s]: %s\n", file, failure_text(e));
      throw;
    }
  }
}

}  // namespace tavik::cli
