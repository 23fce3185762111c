// DLG images built byte by byte for the tests, independently of the
// program's writer: every table and text is placed where the test says, so
// a test can damage exactly one field. Also small helpers that build
// dialogue records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogue/dlg.h"

namespace tavik::testing {

struct raw_state {
  std::int32_t say = 0;
  std::int32_t first = 0;  // index of its first transition
  std::int32_t count = 0;
  std::int32_t trigger = -1;  // index in the state-trigger table
};

struct raw_transition {
  std::int32_t flags = 0;  // written as given: set the has-reply... bits yourself
  std::int32_t reply = 0;
  std::int32_t journal = 0;
  std::int32_t trigger = 0;
  std::int32_t action = 0;
  std::string next = {};  // 8 bytes, NUL-padded
  std::int32_t next_state = 0;
};

struct raw_dlg {
  std::vector<raw_state> states = {};
  std::vector<raw_transition> transitions = {};
  std::vector<std::string> state_triggers = {};  // texts
  std::vector<std::string> transition_triggers = {};
  std::vector<std::string> actions = {};
  std::int32_t flags = 0;
};

// Where `dlg_image` puts each part: header, states, transitions, the three
// script tables, then the texts (state triggers, transition triggers,
// actions, each in table order).
struct raw_layout {
  std::int64_t states, transitions, state_triggers, transition_triggers, actions, strings;
};
raw_layout layout_of(const raw_dlg& d);

std::string dlg_image(const raw_dlg& d);

// `bytes` with the 32-bit little-endian value at `offset` replaced.
std::string with_le32(std::string bytes, std::size_t offset, std::int32_t value);

// ---- Records -------------------------------------------------------------------

struct transition_spec {
  dlg::transition_target next = dlg::exit_target{};
  std::optional<std::int32_t> reply = {};
  std::optional<std::int32_t> journal = {};
  std::optional<std::string> trigger = {};
  std::optional<std::string> action = {};
  std::int32_t flags = 0;
};
dlg::transition_ptr transition(const transition_spec& plan);

struct state_spec {
  std::int32_t say = 0;
  std::vector<transition_spec> transitions = {};
  std::string trigger = {};
  std::optional<std::int32_t> weight = {};
  std::string label = {};  // default: the state's index
};
dlg::dlg dialogue(const std::string& name, const std::vector<state_spec>& states,
                  std::int32_t flags = 0);

// The image the program's own writer makes of `d` (for game folders whose
// dialogues are not what a test checks).
std::string dlg_bytes(dlg::dlg d);

}  // namespace tavik::testing
