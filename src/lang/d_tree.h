// The actions a D file parses into, and the entries of a TRA file. The D
// parser produces them in source order; the dialogue compiler carries them
// out on dialogues. Dialogue names are upper case; labels stay as written.
// Strings are still symbolic here (#N, literal pairs or @N).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lang/dialogue.h"

namespace tavik::dparser {

using lang::tlk_string;

// BEGIN: a new dialogue with its states in order.
struct create_dlg {
  lang::dlg dialogue;
};

// APPEND and APPENDI: states added at the end of a dialogue.
struct append_states {
  std::string dialogue;
  std::vector<lang::state_ptr> states;
};

// EXTEND_BOTTOM (EXTEND) and EXTEND_TOP: transitions added to the states
// named by `labels`, at `position` (0 when not written).
struct extend_bottom {
  std::string dialogue;
  std::vector<std::string> labels;
  std::int32_t position = 0;
  std::vector<lang::transition_ptr> transitions;
};
struct extend_top {
  std::string dialogue;
  std::vector<std::string> labels;
  std::int32_t position = 0;
  std::vector<lang::transition_ptr> transitions;
};

// REPLACE: states that replace the states with the same labels.
struct replace_states {
  std::string dialogue;
  std::vector<lang::state_ptr> states;
};

// REPLACE_SAY: the text a state says.
struct replace_say {
  std::string dialogue;
  std::string label;
  tlk_string text;
};

// ADD_TRANS_TRIGGER, REPLACE_STATE_TRIGGER, ADD_STATE_TRIGGER: a trigger text
// for the states named by `labels`.
struct add_trans_trigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};
struct replace_state_trigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};
struct add_state_trigger {
  std::string dialogue;
  std::vector<std::string> labels;
  std::string trigger;
};

// SET_WEIGHT.
struct set_weight {
  std::string dialogue;
  std::string label;
  std::int32_t weight = 0;
};

// One line of a CHAIN2: who says it and what.
struct chain2_line {
  std::string speaker;
  tlk_string text;
};

// CHAIN2 (written inside a state list).
struct chain2 {
  std::string dialogue;
  std::string entry_label;
  std::vector<chain2_line> lines;
  std::string exit_dialogue;
  std::string exit_label;
};

// REPLACE_ACTION_TEXT and REPLACE_TRIGGER_TEXT: a regular expression and its
// replacement, applied to every action (trigger) text of the dialogue.
struct replace_action_text {
  std::string dialogue;
  std::string regexp;
  std::string replacement;
};
struct replace_trigger_text {
  std::string dialogue;
  std::string regexp;
  std::string replacement;
};

// One line of a CHAIN3 or an interjection.
struct chain_line {
  std::string speaker;
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  tlk_string text;
};

// CHAIN3 (CHAIN), INTERJECT and INTERJECT_COPY_TRANS.
struct chain3 {
  std::optional<std::string> entry_trigger;
  std::optional<std::int32_t> entry_weight;
  std::string dialogue;
  std::string entry_label;
  std::vector<chain_line> lines;
  std::vector<lang::transition_ptr> ending;
  std::optional<std::string> variable;  // interjections only
};

using d_action =
    std::variant<create_dlg, append_states, extend_bottom, extend_top, replace_states, replace_say,
                 add_trans_trigger, replace_state_trigger, add_state_trigger, set_weight, chain2,
                 replace_action_text, replace_trigger_text, chain3>;

// One entry of a TRA file: '@number = text'.
struct tra_entry {
  std::int32_t number = 0;
  tlk_string text;
};

}  // namespace tavik::dparser
