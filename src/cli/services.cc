#include "cli/services.h"

#include <memory>

#include "core/backup.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "dialogue/dc.h"
#include "dialogue/tra.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"
#include "scripts/bafparser.h"

namespace tavik::cli {

namespace detail {

void report_parsed(const std::string& name) { util::log_or_print("[%s] parsed\n", name); }

}  // namespace detail

tp::TpFile parse_tp2(const std::string& file) {
  return parse_file<dlexer::d_lexer>(file, "parsing .tp2 files", [](dlexer::d_lexer& lexer) {
    return dparser::parse_tp2_file(lexer);
  });
}

std::vector<tp::LogEntryText> parse_log(const std::string& file) {
  return parse_file<dlexer::d_lexer>(file, "parsing .log files", dparser::parse_log_file);
}

std::vector<dparser::d_action> parse_d(const std::string& file,
                                       const dparser::parser_hooks& hooks) {
  return parse_file<dlexer::d_lexer>(file, "parsing .d files", [&hooks](dlexer::d_lexer& lexer) {
    return dparser::parse_d_file(lexer, hooks);
  });
}

namespace {

// The hooks through which a parse resolves @N and sets !N in `strings`.
dparser::parser_hooks string_hooks_of(tra::string_session& strings) {
  dparser::parser_hooks h;
  h.resolve = [&strings](const dlg::tlk_string& str) {
    return tra::resolve_if_context(strings, str);
  };
  h.set_forced = [&strings](std::int32_t n, const dlg::tlk_string& str) {
    return tra::set_forced_string(strings, n, str);
  };
  return h;
}

}  // namespace

dparser::parser_hooks parser_hooks_of(run_sessions& s) {
  dparser::parser_hooks h = string_hooks_of(s.strings);
  // The run's one checker for every trigger and action text.
  bafparser::text_checker* checker = &s.scripts.checker();
  h.check_trigger = [checker](const std::string& name, const std::string& text) {
    checker->check(name, text, true);
  };
  h.check_action = [checker](const std::string& name, const std::string& text) {
    checker->check(name, text, false);
  };
  h.labels = &s.compile.labels;
  return h;
}

int load_tra(run_sessions& s, const std::string& file) {
  if (util::file_size(file) == 0)
    return 0;
  // A TRA file holds strings only: no scripts to check, no chains to label.
  tra::string_session& strings = s.strings;
  dparser::parser_hooks hooks = string_hooks_of(strings);
  // While a TRA file is parsed under a game context, an @N that the table
  // does not bind yet may be bound by the same file: it stays a reference,
  // resolved when it is used.
  hooks.resolve = [&strings](const dlg::tlk_string& str) {
    return tra::resolve_bound_if_context(strings, str);
  };
  auto entries = parse_file<dlexer::d_lexer>(
      file, "parsing .tra files",
      [&hooks](dlexer::d_lexer& lexer) { return dparser::parse_tra_file(lexer, hooks); });
  const int count = static_cast<int>(entries.size());
  util::log_or_print("[%s] has %d translation strings\n", file, count);
  tra::add_translations(s.strings, std::move(entries));
  return count;
}

void queue_d(run_sessions& s, const std::string& file) {
  try {
    dc::queue_actions(s.compile, parse_d(file, parser_hooks_of(s)));
  } catch (...) {
    dc::reset_dialogue_compiler(s.compile);
    throw;
  }
}

game_context_scope::game_context_scope(run_sessions& s) : s_(s) { s.strings.context = &s.game; }

void game_context_scope::end() { s_.strings.context = nullptr; }

namespace {

// Every dialogue of the compiler's table into `directory`. Each one is
// checked before any file is opened: a dialogue that cannot be written
// fails the step while all files are still untouched.
void save_compiled_dialogues(dc::dialogue_table& table, const std::string& directory,
                             commit::batch& outputs) {
  const auto dialogues = table.in_order();
  const auto path_of = [&directory](const dlg::dlg& d) {
    return directory + "/" + d.name + ".DLG";
  };
  for (dlg::dlg* d : dialogues) {
    try {
      // The name comes from inside a D file: it must not lead out of `directory`.
      util::require_plain_name(d->name, "dialogue name");
      dc::check_resolved(*d);
    } catch (const std::exception& e) {
      util::log_and_print("ERROR: problem saving [%s]: %s\n", path_of(*d), failure_text(e));
      throw;
    }
  }
  for (dlg::dlg* d : dialogues) {
    const std::string path = path_of(*d);
    try {
      dlg::save_dlg(*d, outputs.open(path));
    } catch (const std::exception& e) {
      util::log_and_print("ERROR: problem saving [%s]: %s\n", path, failure_text(e));
      throw;
    }
  }
}

}  // namespace

bool compile_queued_dialogues(run_sessions& s) {
  if (s.compile.queued.empty())
    return false;
  std::vector<dparser::d_action> actions = std::move(s.compile.queued);
  s.compile.queued.clear();
  try {
    stats::stats_time("process .D files", [&] {
      dc::compile_d_actions(s.compile, s.strings, s.game, std::move(actions));
    });
  } catch (const std::exception& e) {
    dc::reset_dialogue_compiler(s.compile);
    util::log_and_print("ERROR: problem processing D files: %s\n", failure_text(e));
    throw;
  }
  return true;
}

void emit_dialogues(run_sessions& s, const std::string& directory, commit::batch& outputs) {
  if (!compile_queued_dialogues(s))
    return;
  try {
    save_compiled_dialogues(s.compile.dialogues, directory, outputs);
  } catch (...) {
    dc::reset_dialogue_compiler(s.compile);
    throw;
  }
  dc::reset_dialogue_compiler(s.compile);
}

void emit_dialogues(run_sessions& s, const std::string& directory) {
  commit::batch outputs;
  emit_dialogues(s, directory, outputs);
  outputs.commit();
}

void append_strings_of_texts(run_sessions& s, const std::deque<std::string>& texts) {
  for (const std::string& text : texts)
    tra::resolve_string(s.strings, s.game, dlg::local_string{{text, "", text, ""}});
}

}  // namespace tavik::cli
