// What the installer needs of the program around it, and the state of one
// TP2 run that the installer driver, the action processor and the patches
// share. The command-line driver builds the services and the context; the
// installer never reaches the dialogue or script side except through them.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/tp_tree.h"
#include "scripts/bcs.h"

namespace tavik::load {
struct game;
}

namespace tavik::tp {

struct install_log;

// Services of the dialogue and script side, handed down as callbacks.
struct tp_services {
  // Parses a TP2 file; throws on a syntax error.
  std::function<TpFile(const std::string& file)> parse_tp2;
  // Parses a non-empty TRA file and adds its entries to the current
  // translation table; a missing or empty file is ignored.
  std::function<void(const std::string& file)> load_tra;
  // Parses a D file and queues its actions; throws on a parse error.
  std::function<void(const std::string& file)> queue_d;
  // Compiles a BAF file into override/NAME.bcs through the backup-aware writer.
  std::function<void(const std::string& file)> compile_baf;
  // A script from bytes: BAF when the name's extension is BAF, else BCS.
  std::function<bcs::Script(const std::string& name, std::string_view bytes)> load_script;
  // Compiles the queued D actions and writes every dialogue into the
  // directory; always empties the queue.
  std::function<void(const std::string& directory)> emit_dialogues;
  // Discards queued D actions and the dialogues being compiled.
  std::function<void()> reset_dialogue_compiler;
  // A string number for any source string; new texts are queued for the
  // string table and written when the run ends.
  std::function<std::int32_t(const tlk_string& s)> resolve_string;
  // How a string is shown in messages.
  std::function<std::string(const tlk_string& s)> display_string;
  // The translation stack: a copy of the top table pushed, and popped again.
  std::function<void()> push_translations;
  std::function<void()> pop_translations;
  // The binding of @N in the top translation table, or nullopt.
  std::function<std::optional<tlk_string>(std::int32_t number)> translation;
  // Makes `g` the game that @N and !N resolve against while TRA, D and BAF
  // files are read; nullptr clears it.
  std::function<void(load::game* g)> set_game_context;
  // An empty table pushed: a mod re-installed at the end of a run sees only
  // its own translations.
  std::function<void()> push_empty_translations;
  // Everything that string resolution and the translation tables hold (new
  // strings, changed entries, the translation stack), as one value: taken
  // when a component starts and put back when it is rolled back.
  std::function<std::any()> save_string_state;
  std::function<void(const std::any& saved)> restore_string_state;
};

// The command-line modes.
struct run_options {
  bool always_yes = false;        // --yes
  bool always_uninstall = false;  // --uninstall
};

// One TP2 run. The references outlive the run; the rest is per TP2 file.
struct tp_context {
  load::game& game;
  const tp_services& services;
  install_log& log;
  run_options options;
  // Success messages, newest first; the driver prints them at the end.
  std::vector<std::string>& success_messages;
  // One console line without its line end; nullopt at the end of input.
  std::function<std::optional<std::string>()> read_line;

  const TpFile* file = nullptr;
  std::string tp2_name{};  // exactly as given on the command line
  bool interactive = true;
  std::optional<TpLanguage> language{};
  int language_number = 0;
  int current_index = -1;
  // The generator of COPY_RANDOM, seeded by RANDOM_SEED; the same seed gives
  // the same permutations on every platform.
  std::uint64_t random_state = 0;
  // Components whose install, uninstall or re-install failed in the run.
  int failed_components = 0;
};

}  // namespace tavik::tp
