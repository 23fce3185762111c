// Fuzz target: D text parsed and compiled against a small in-memory game.
// Existing dialogues come from a fixed two-state dialogue; strings resolve
// into a ten-entry table. A parse error or a compile failure is a normal
// outcome; a crash, hang or sanitizer report is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/failure.h"
#include "core/parsing.h"
#include "dialogue/dc.h"
#include "dialogue/tra.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"
#include "resources/load.h"

namespace {

tavik::load::game& fuzz_game() {
  static tavik::load::game g = [] {
    tavik::load::game made;
    std::vector<tavik::tlk::tlk_entry> entries(10);
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i].text = "line " + std::to_string(i);
    made.dialog = tavik::tlk::tlk_table(entries);
    tavik::load::index_tlk(made);
    return made;
  }();
  return g;
}

// The translations and new strings of every input, as a run has them.
tavik::tra::string_session& fuzz_strings() {
  static tavik::tra::string_session s;
  return s;
}

// Every dialogue the game "has": two states, each with one transition.
tavik::dlg::dlg existing(const std::string& name) {
  tavik::dlg::dlg d{.name = name, .states = {}, .flags = 0};
  for (int i = 0; i < 2; ++i)
    d.states.push_back(
        tavik::dlg::make_state(tavik::dlg::strref{i}, std::to_string(i),
                               {tavik::dlg::make_transition(tavik::dlg::absolute{name, 1 - i})}));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  tavik::tra::add_translations(
      fuzz_strings(),
      {{1, tavik::dlg::local_string{{"one", "", "one", ""}}}, {2, tavik::dlg::strref{3}}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto& g = fuzz_game();
  fuzz_strings().pending.start(static_cast<std::int32_t>(g.dialog.size()));
  tavik::dc::compile_session session;
  const tavik::dc::game_services services{
      .load = existing, .resolve_strings = [&g](tavik::dlg::dlg& d) {
        tavik::tra::resolve_dialogue_strings(fuzz_strings(), g, d);
      }};
  try {
    tavik::dlexer::d_lexer lexer(text);
    tavik::parsing::context_guard guard("fuzz", &lexer);
    tavik::dparser::parser_hooks hooks;
    hooks.resolve = [](const tavik::dlg::tlk_string& s) {
      return tavik::tra::resolve_if_context(fuzz_strings(), s);
    };
    hooks.set_forced = [](std::int32_t n, const tavik::dlg::tlk_string& s) {
      return tavik::tra::set_forced_string(fuzz_strings(), n, s);
    };
    hooks.labels = &session.labels;
    auto actions = tavik::dparser::parse_d_file(lexer, hooks);
    guard.pop();
    tavik::dc::compile_d_actions(session, services, std::move(actions));
    for (tavik::dlg::dlg* d : session.dialogues.in_order()) {
      tavik::dc::check_resolved(*d);
      tavik::dlg::marshal_dlg(*d);
    }
  } catch (const tavik::error&) {
  }
  return 0;
}
