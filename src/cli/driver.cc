#include "cli/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/automate.h"
#include "cli/compare.h"
#include "cli/decompile.h"
#include "cli/eff_table.h"
#include "cli/graph.h"
#include "cli/install_services.h"
#include "cli/queries.h"
#include "cli/script_services.h"
#include "cli/services.h"
#include "cli/setup.h"
#include "cli/traify.h"
#include "core/arch.h"
#include "core/backup.h"
#include "core/bytes.h"
#include "core/commit.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/outcome.h"
#include "core/paths.h"
#include "core/stats.h"
#include "dialogue/tra.h"

namespace tavik::cli {

bool press_enter_at_exit = false;

namespace {

using util::log_and_print;
using util::log_or_print;

template <typename T>
arg_text append_to(std::vector<T>& list) {
  return {[&list](const std::string& x) { list.push_back(x); }};
}
arg_text prepend_to(std::deque<std::string>& list) {
  return {[&list](const std::string& x) { list.push_front(x); }};
}
arg_text set_to(std::optional<std::string>& item) {
  return {[&item](const std::string& x) { item = x; }};
}

// --textout truncates, --textapp appends; a channel opened earlier stays
// open and receives nothing more.
std::FILE* open_text_channel(const std::string& name, bool append) {
  const std::string real = util::resolve_case(name);
  // A missing file is created as an ordinary file (0666 less the umask):
  // a text output file has no reason to be executable or world-writable.
  std::FILE* f = std::fopen(real.c_str(), append ? "a" : "w");
  if (f == nullptr)
    throw Sys_error(name + ": " + std::strerror(errno));
  return f;
}

}  // namespace

std::vector<option_entry> option_table(run_config& cfg) {
  const auto log_to = [&cfg](const std::string& name) { util::set_log_file(name, cfg.argv); };
  return {
      {"--game",
       arg_text{[&cfg](const std::string& d) { cfg.game_dirs.insert(cfg.game_dirs.begin(), d); }},
       "X\tset main game directory to X"},
      {"--nogame", arg_set{&cfg.no_game}, "\tdo not load any default game files"},
      {"--search", append_to(cfg.search_path), "X\tlook in X for input files (cumulative)"},
      {"--tlkin", set_to(cfg.tlk_in), "X\tuse X as DIALOG.TLK"},
      {"--ftlkin", set_to(cfg.ftlk_in), "X\tuse X as DIALOGF.TLK"},
      {"--tlkmerge", append_to(cfg.tlk_merge), "X\tmerge X into loaded DIALOG.TLK"},
      {"--yes", arg_set{&cfg.answer_yes}, "\tanswer all TP2 questions with 'Yes'"},
      {"--uninstall", arg_set{&cfg.answer_uninstall},
       "\tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output Options:\n"},
      {"--out", arg_text{[&cfg](const std::string& d) { cfg.out_dir = d; }},
       "X\temit all output files in directory X"},
      {"--backup", set_to(cfg.backup_dir), "X\tbackup files to directory X before overwriting"},
      {"--tlkout", set_to(cfg.tlk_out), "X\temit X as new DIALOG.TLK"},
      {"--ftlkout", set_to(cfg.ftlk_out), "X\temit X as new DIALOGF.TLK\n\nD Options:\n"},
      {"--transin", append_to(cfg.tra_files), "X\tuse translation file X (cumulative)"},
      {"--testtrans", arg_set{&cfg.test_trans}, "\ttest all translations files"},
      {"--noheader", arg_clear{&cfg.d_header}, "\tdo not emit .D header comments"},
      {"--nofrom", arg_clear{&cfg.emit_from_comments}, "\tdo not emit .D \"// from:\" comments"},
      {"--nocom", arg_clear{&cfg.emit_comments}, "\tdo not emit ANY .D comments"},
      {"--text", arg_set{&cfg.emit_text}, "\temit string text with refs in comments"},
      {"--dout", append_to(cfg.d_out_names), "X\tname of output .D file to emit (cumulative)"},
      {"--traify", set_to(cfg.traify_file), "X\tconvert .D file X to use TRAs (use with --dout)"},
      {"--traify#", arg_integer{[&cfg](std::int64_t n) { cfg.traify_start = n; }},
       "X\tstart --traify .TRA file at @X"},
      {"--forceify", set_to(cfg.forceify_file),
       "X\tconvert .D file X to use forced strrefs (use with --dout)"},
      {"--transref", arg_set{&cfg.emit_transref}, "\temit string reference numbers in TRA files"},
      {"--graph", arg_set{&cfg.graph},
       "\tdraw DLG and D files as Graphviz .dot graphs (instead of D or DLG files)"},
      {"--graph-svg", arg_action{[&cfg] { cfg.graph = cfg.graph_svg = true; }},
       "\t--graph, and render each graph as .svg with Graphviz's dot"},
      {"--trans", arg_set{&cfg.trans}, "\temit coupled .D and .TRA files\n\nTLK String Options:\n"},
      {"--string", arg_integer{[&cfg](std::int64_t n) { cfg.strings.push_front(n); }},
       "X\tdisplay string reference #X (cumulative)"},
      {"--strfind", prepend_to(cfg.strfind),
       "X\tdisplay strings that contain X (cumulative, regexp allowed)"},
      {"--strapp", prepend_to(cfg.strapp),
       "X\tappend string X to DIALOG.TLK (cumulative)\n\nBIFF Options:\n"},
      {"--textout",
       arg_text{[&cfg](const std::string& f) { cfg.text_out = open_text_channel(f, false); }},
       "X\tput text output in file X"},
      {"--textapp",
       arg_text{[&cfg](const std::string& f) { cfg.text_out = open_text_channel(f, true); }},
       "X\tappend text output to end of file X"},
      {"--list-biffs", arg_set{&cfg.list_biffs}, "\tenumerate all BIFF files in CHITIN.KEY"},
      {"--list-files", arg_set{&cfg.list_files}, "\tenumerate all resource files in CHITIN.KEY"},
      {"--biff",
       arg_text{[&cfg](const std::string& b) { cfg.biffs.push_front(util::to_upper(b)); }},
       "X\tenumerate contents of BIFF file X (cumulative)"},
      {"--biff-type", prepend_to(cfg.biff_types),
       "X\texamine all BIFF resources of extension X ... (cumulative)"},
      {"--biff-str", prepend_to(cfg.biff_patterns),
       "X\t... and list those containing X (cumulative, regexp allowed)"},
      {"--biff-name", arg_integer{[&cfg](std::int64_t n) { cfg.biff_name_offset = n; }},
       "X\tassume matching items have a strref name at offset X"},
      {"--biff-get", prepend_to(cfg.biff_get),
       "X\textract resource X from game BIFFs (cumulative, regexp allowed)"},
      {"--biff-get-rest", arg_rest{[&cfg](const std::string& p) { cfg.biff_get.push_front(p); }},
       "X, Y, ...\textract resources X, Y, ... from game BIFFs (regexp allowed)"},
      {"", arg_action{[] {}}, "\nARE/ITM/SPL/CRE Options:\n"},
      {"--automate", prepend_to(cfg.automate_dirs),
       "X\tautomatically make a TP2 file for ARE/ITM/SPL/CRE files in X"},
      {"--automate-min", arg_integer{[&cfg](std::int64_t n) { cfg.automate_min = n; }},
       "X\tminimum strref # for --automate (default is SoA)"},
      {"--list-eff", prepend_to(cfg.effect_files), "X\tlist effects in resource X"},
      {"", arg_action{[] {}}, "\nComparison Options:\n"},
      {"--cmp-from", set_to(cfg.cmp_from), "X\temit WRITE_BYTEs to turn this file ..."},
      {"--cmp-to", set_to(cfg.cmp_to), "X\t... into this one"},
      {"--dcmp-from", set_to(cfg.dcmp_from), "X\temit REPLACEs to turn this DLG file ..."},
      {"--dcmp-to", set_to(cfg.dcmp_to), "X\t... into this one"},
      {"--tcmp-from", set_to(cfg.tcmp_from),
       "X\tcompare this TRA file (or directory of TRA files)..."},
      {"--tcmp-to", set_to(cfg.tcmp_to), "X\t... with this one (or this directory)"},
      {"--tlkcmp-from", set_to(cfg.tlkcmp_from),
       "X\temit STRING_SETs to convert this TLK file ..."},
      {"--tlkcmp-to", set_to(cfg.tlkcmp_to), "X\t... into this one"},
      {"", arg_action{[] {}}, "\nLog Options:\n"},
      {"--log", arg_text{log_to}, "X\tlog output and details to X"},
      {"--autolog", arg_action{[log_to] { log_to("TSETUP.DEBUG"); }},
       "\tlog output and details to TSETUP.DEBUG\n\nHelp Options:\n"},
  };
}

std::string usage_heading() {
  return util::format(
      "\t\tTavik (version %s: \"%s\")\n\nusage: Tavik [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\n"
      "General Input Options:\n",
      util::kVersion, util::kVersionLabel);
}

bool dispatch_file_argument(run_config& cfg, const std::string& arg) {
  const auto [name, ext] = util::split_resource_name(util::to_upper(arg));
  if (ext == "BAF")
    cfg.baf_files.push_back(arg);
  else if (ext == "BCS" || ext == "BS")
    cfg.bcs_files.push_back(arg);
  else if (ext == "D")
    cfg.d_files.push_front(arg);
  else if (ext == "DLG")
    cfg.dlg_files.emplace_front(name, ext);
  else if (ext == "EFF" || ext == "ITM" || ext == "SPL")
    cfg.effect_files.push_back(arg);
  else if (ext == "TLK")
    cfg.tlk_in = arg;
  else if (ext == "TP" || ext == "TP2")
    cfg.tp2_files.push_back(arg);
  else if (ext == "TRA")
    cfg.tra_files.push_back(arg);
  else
    return false;
  return true;
}

std::string setup_base_name(const std::string& program) {
  return util::to_upper(util::base_name_without_extension(program));
}

namespace {

// The path of the running executable, for re-running it with a typed command line.
std::string executable_path(const std::string& argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0)
    return std::string(buffer, static_cast<std::size_t>(n));
  return argv0;
}

// Started without arguments: show the usage, ask for a command line and run it.
[[noreturn]] void ask_for_arguments(const run_config& cfg, const std::vector<option_entry>& table) {
  print_usage(table, usage_heading());
  std::fflush(nullptr);
  log_and_print("\nEnter arguments: ");
  std::string line;
  if (!std::getline(std::cin, line) || line.empty())
    std::exit(1);
  const int status =
      arch::run_command(arch::host_command(executable_path(cfg.argv[0]) + " " + line));
  std::exit(status < 0 ? 1 : status);
}

// ---- The steps of a run, in the order run_steps calls them ---------------------------
// Each step does nothing unless its options or file arguments ask for it.

// The game (or the empty game of --nogame); its DIALOG.TLK's entry count is
// the first number a new string gets.
load::game load_game(const run_config& cfg) { return queries::load_configured_game(cfg); }

// --automate: a TP2 body for the finished resources of each directory.
void automate_directories(load::game& game, const run_config& cfg) {
  automate::automate(game, cfg.automate_dirs, cfg.automate_min, cfg.text_out);
}

// --forceify, then --traify, each only with exactly one --dout name.
void convert_d_files(run_sessions& s, const run_config& cfg) {
  if (cfg.d_out_names.size() != 1)
    return;
  const std::string& dout = cfg.d_out_names.front();
  if (cfg.forceify_file) {
    try {
      traify::forceify_file(s.game, *cfg.forceify_file, dout, &s);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem force-ifying file [%s]: %s\n", *cfg.forceify_file,
                    failure_text(e));
      throw;
    }
  }
  if (cfg.traify_file) {
    try {
      traify::traify_file(*cfg.traify_file, dout, static_cast<std::int32_t>(cfg.traify_start), &s);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem tra-ifying file [%s]: %s\n", *cfg.traify_file, failure_text(e));
      throw;
    }
  }
}

// --cmp, --dcmp, --tlkcmp and --tcmp, in that order; a pair runs only when
// both of its options were given.
void run_comparisons(load::game& game, const run_config& cfg) {
  if (cfg.cmp_from && cfg.cmp_to)
    compare::compare_bytes(*cfg.cmp_from, *cfg.cmp_to, cfg.text_out);
  if (cfg.dcmp_from && cfg.dcmp_to)
    compare::compare_dialogues(game, *cfg.dcmp_from, *cfg.dcmp_to, cfg.text_out);
  if (cfg.tlkcmp_from && cfg.tlkcmp_to)
    compare::compare_string_tables(*cfg.tlkcmp_from, *cfg.tlkcmp_to, cfg.text_out);
  if (cfg.tcmp_from && cfg.tcmp_to)
    compare::compare_translations(*cfg.tcmp_from, *cfg.tcmp_to, cfg.text_out);
}

// The string and resource queries, then --strapp.
void run_queries(run_sessions& s, const run_config& cfg) {
  queries::run_queries(s.game, cfg);
  append_strings_of_texts(s, cfg.strapp);
}

// DLG file arguments into D (and TRA) text.
void decompile_dialogues(load::game& game, const run_config& cfg, commit::batch& outputs) {
  if (!cfg.graph)
    decompile::decompile_dlg_files(game, cfg, outputs);
}

// Every translation file in command-line order, then --testtrans. @N and
// !N resolve against the game while they are read.
// A file named on the command line that does not exist is a warning (an
// existing empty one is not: it has no translations).
void load_translations(run_sessions& s, const run_config& cfg) {
  for (const std::string& file : cfg.tra_files) {
    if (::access(util::resolve_case(file).c_str(), F_OK) != 0)
      log_and_print("WARNING: [%s] not found\n", file);
    load_tra(s, file);
  }
  if (cfg.test_trans)
    tra::test_translations(s.strings, cfg.text_out, s.game);
}

// BAF file arguments into BCS.
void compile_scripts(run_sessions& s, const run_config& cfg, commit::batch& outputs) {
  // Only the run itself changes the folders it reads and writes meanwhile,
  // and its own writes reach the listings: each folder is looked at once.
  const util::steady_listings steady;
  for (const std::string& file : cfg.baf_files)
    script_services::compile_baf_argument(s.scripts, file, cfg.out_dir, outputs);
}

// D file arguments parsed in list order (the reverse of the command line);
// their actions wait for compile_dialogues.
void queue_dialogues(run_sessions& s, const run_config& cfg) {
  // No translation is added while the D files are read.
  const tra::remembered_references remember(s.strings);
  for (const std::string& file : cfg.d_files)
    queue_d(s, file);
}

// Every queued D action in one pass, the dialogues written into --out.
// With --graph, the DLG arguments and these dialogues are drawn instead.
void compile_dialogues(run_sessions& s, const run_config& cfg, commit::batch& outputs) {
  if (cfg.graph)
    graph::graph_dialogues(s, cfg);
  else
    emit_dialogues(s, cfg.out_dir, outputs);
}

// The output DIALOG.TLK must be writable before any mod runs.
void check_tlk_out_writable(const run_config& cfg) {
  if (!cfg.tlk_out)
    return;
  try {
    load::check_tlk_writable(*cfg.tlk_out);
  } catch (...) {
    press_enter_at_exit = true;
    throw;
  }
}

// Every TP2 file through the installer, with the install log.
void run_mods(run_sessions& s, const run_config& cfg, tp2_outcome& installed) {
  if (cfg.tp2_files.empty())
    return;
  press_enter_at_exit = true;
  run_tp2_files(s, cfg, installed);
}

// --list-eff and ITM/SPL/EFF file arguments.
void list_effects(load::game& game, const run_config& cfg) {
  for (const std::string& name : cfg.effect_files)
    eff_table::list_effects(game, cfg.text_out, name);
}

// BCS file arguments into BAF.
void decompile_scripts(run_sessions& s, const run_config& cfg, commit::batch& outputs) {
  const util::steady_listings steady;  // as in compile_scripts
  for (const std::string& file : cfg.bcs_files)
    script_services::decompile_bcs_argument(s.scripts, file, cfg.out_dir, outputs);
}

// New strings that no table named on the command line will hold: the files
// written by the run name string numbers the game does not have (or has in
// DIALOG.TLK only).
void warn_of_unsaved_strings(const load::game& game, const run_config& cfg,
                             const std::vector<load::pending_string>& added) {
  if (added.empty())
    return;
  const auto count = static_cast<int>(added.size());
  if (!cfg.tlk_out)
    log_and_print(count == 1 ? "WARNING: %d new string is not saved: give --tlkout (and "
                               "--ftlkout) to write it\n"
                             : "WARNING: %d new strings are not saved: give --tlkout (and "
                               "--ftlkout) to write them\n",
                  count);
  else if (game.dialogf && !cfg.ftlk_out)
    log_and_print(
        "WARNING: DIALOGF.TLK is not saved and now lacks entries %d..%d: give --ftlkout "
        "to write them\n",
        added.front().strref, added.back().strref);
}

// The run's new strings appended to the tables, backups ended (nothing
// written from here on is backed up, but for the tables themselves), the
// --tlkmerge files merged, the changed tables written.
void write_string_tables(run_sessions& s, const run_config& cfg, commit::batch& outputs) {
  load::game& game = s.game;
  const std::vector<load::pending_string> added = s.strings.pending.list();
  s.strings.pending.append_to(game);
  warn_of_unsaved_strings(game, cfg, added);
  util::end_backups();
  queries::merge_and_write_tables(game, cfg, outputs);
}

// The installer's success lines, newest first.
void print_install_summary(const tp2_outcome& installed) {
  for (const std::string& line : installed.success_messages)
    log_and_print("%s", line);
}

// The components this run installed are logged and their files are in
// place, but the strings they added or changed go out with the tables. When
// the tables are not written, the player must learn which components to
// install again.
void warn_of_components_without_strings(const tp2_outcome& installed) {
  if (installed.success_messages.empty())
    return;
  log_and_print(
      "WARNING: the string tables were not written: the components installed in this run may "
      "lack their texts. Uninstall them and install them again once the tables can be "
      "written:\n");
  for (auto it = installed.success_messages.rbegin(); it != installed.success_messages.rend();
       ++it) {
    const auto open = it->find('[');
    const auto close = it->rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      log_and_print("  [%s]\n", it->substr(open + 1, close - open - 1));
  }
}

// The order of work. Every file the write steps produce waits in `outputs`
// until the last one is written; a failure on the way replaces none.
void run_steps(run_config& cfg, tp2_outcome& installed) {
  commit::batch outputs;
  load::game game = load_game(cfg);
  run_sessions sessions(game);
  decompile::apply_emit_settings(cfg);
  automate_directories(game, cfg);
  convert_d_files(sessions, cfg);
  run_comparisons(game, cfg);
  run_queries(sessions, cfg);
  decompile_dialogues(game, cfg, outputs);
  game_context_scope context(sessions);
  load_translations(sessions, cfg);
  compile_scripts(sessions, cfg, outputs);
  queue_dialogues(sessions, cfg);
  context.end();  // the actions are compiled without a game context
  compile_dialogues(sessions, cfg, outputs);
  check_tlk_out_writable(cfg);
  run_mods(sessions, cfg, installed);
  list_effects(game, cfg);
  try {
    decompile_scripts(sessions, cfg, outputs);
    write_string_tables(sessions, cfg, outputs);
    outputs.commit();
  } catch (const std::exception&) {
    warn_of_components_without_strings(installed);
    throw;
  }
  print_install_summary(installed);
}

// Runs one piece of the end of a run: an output error there (a full disk
// under the log, standard output closed) must not stop the pieces after it
// or abort the process.
template <typename F>
void end_step(F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nERROR: %s\n", failure_text(e).c_str());
  }
}

// The top-level report of a failure that reached the driver; when standard
// output cannot take it, it goes to standard error.
void report_failure(const std::exception& e) {
  outcome::note_failure();
  const std::string text = failure_text(e);
  try {
    log_and_print("\nERROR: %s\n", text);
  } catch (const std::exception&) {
    std::fprintf(stderr, "\nERROR: %s\n", text.c_str());
  }
}

// The end of every run, normal or failed: timing report, ENTER prompt, the
// registered exit commands, the log closed.
int end_run() {
  end_step([] {
    if (std::FILE* log = util::log_channel())
      stats::stats_print(log, "\n\t\tTavik Timings\n");
  });
  if (press_enter_at_exit)
    end_step([] { setup::press_enter_to_exit(); });
  const auto& commands = arch::exit_commands();
  for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
    end_step([&] { log_or_print("Executing: [%s]\n", *it); });
    arch::run_command(arch::host_command(*it));
  }
  util::close_log();
  return outcome::exit_status();
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  run_config cfg;
  cfg.argv = argv.empty() ? std::vector<std::string>{"tavik"} : argv;
  // "tavik --version" alone prints only the version, for scripts to read.
  if (cfg.argv.size() == 2 && cfg.argv[1] == kVersionOption) {
    std::fputs(version_line().c_str(), stdout);
    return outcome::kDone;
  }
  const std::vector<option_entry> table = option_table(cfg);
  tp2_outcome installed;
  try {
    log_and_print("[%s] Tavik version %s\n", cfg.argv[0], util::kVersion);
    const std::string setup_base = setup_base_name(cfg.argv[0]);
    const bool in_setup_mode =
        setup::is_setup_name(setup_base) && setup::setup_mode(cfg, setup_base);
    if (!in_setup_mode && cfg.argv.size() == 1)
      ask_for_arguments(cfg, table);
    // Only an option handler that opens a file can fail while parsing.
    const std::optional<arg_stop> stop = parse_arguments(
        cfg.argv, table,
        [&](const std::string& arg) {
          if (dispatch_file_argument(cfg, arg))
            return true;
          log_and_print("Unknown argument: [%s]\n\n", arg);
          return false;
        },
        usage_heading());
    if (stop)
      return stop->exit_code;
    // Only the options and Setup mode open a log: without one by now, the
    // timing report is never printed, and the clock need not be read.
    stats::set_clock_reading(util::log_channel() != nullptr);
    if (cfg.backup_dir)
      util::set_plain_backup_dir(*cfg.backup_dir);
    run_steps(cfg, installed);
  } catch (const std::exception& e) {
    report_failure(e);
  }
  // A component that failed to install or uninstall is the player's to know
  // about, also from a script (and also when a failure ended the TP2 step).
  if (installed.failed_components > 0)
    outcome::note_failure();
  return end_run();
}

}  // namespace tavik::cli
