// What a run builds up, as values that the driver creates and hands down to
// every step and to the installer's services: the strings being resolved
// (translations, string context, new strings), the dialogues being compiled
// and the actions queued for them, and the scripts' view of the game. Nothing of it lives in a
// global, so a failed component can be undone by putting a copy back, and two runs can go side by
// side (as the tests do).
#pragma once

#include "cli/script_services.h"
#include "dialogue/dc.h"
#include "dialogue/tra.h"
#include "resources/load.h"

namespace tavik::cli {

// The sessions of one run over `game`, which must outlive them. New strings
// are numbered from the entry count of the game's DIALOG.TLK.
struct run_sessions {
  explicit run_sessions(load::game& g) : game(g), scripts(g, strings) {
    strings.pending.start(static_cast<std::int32_t>(g.dialog.size()));
  }
  run_sessions(const run_sessions&) = delete;
  run_sessions& operator=(const run_sessions&) = delete;

  load::game& game;
  tra::string_session strings;
  dc::compile_session compile;
  script_services::script_session scripts;
};

}  // namespace tavik::cli
