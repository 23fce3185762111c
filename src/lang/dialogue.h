// The dialogue records: dialogues, their states and transitions with their
// targets. The D parser builds them (still symbolic: labels, literal texts,
// translation references); the dialogue compiler resolves them and the DLG
// format reads and writes them (dialogue/dlg.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lang/strings.h"

namespace tavik::lang {

// Where a transition leads.
struct exit_target {
  bool operator==(const exit_target&) const = default;
};
struct absolute {
  std::string dialogue;  // upper case
  std::int32_t state;
  bool operator==(const absolute&) const = default;
};
struct symbolic {
  std::string dialogue;
  std::string label;
  bool operator==(const symbolic&) const = default;
};
// Stands for copies of all transitions of that state; expanded by the compiler.
struct copy_trans {
  std::string dialogue;
  std::string label;
  bool operator==(const copy_trans&) const = default;
};
using transition_target = std::variant<exit_target, absolute, symbolic, copy_trans>;

struct dlg_transition {
  std::int32_t flags = 0;  // bits 0-4 always zero: derived from the fields when writing
  std::optional<tlk_string> reply_text;
  std::optional<tlk_string> journal_text;
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  transition_target next = exit_target{};
};

// Transitions are shared records: the compiler places one record in several
// states, and an edit through one state is seen through all.
using transition_ptr = std::shared_ptr<dlg_transition>;

struct dlg_state {
  tlk_string say_text = strref{0};
  std::vector<transition_ptr> transitions;
  std::string state_trigger;  // empty: none
  std::optional<std::int32_t> weight;
  std::string label;  // after loading or saving: the decimal state number
};

using state_ptr = std::shared_ptr<dlg_state>;

struct dlg {
  std::string name;  // upper case, no extension
  std::vector<state_ptr> states;
  std::int32_t flags = 0;
  // The image could not be read and this is its empty stand-in: fine to
  // print, never to save over the file it came from.
  bool damaged = false;
};

using dlg_ptr = std::shared_ptr<dlg>;

}  // namespace tavik::lang
