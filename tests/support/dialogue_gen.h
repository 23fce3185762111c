// Generated dialogues of realistic shape for the scale game: a few thousand
// DLG resources of about 30 states with two or three replies each, state and
// reply triggers, actions over several lines, journal entries, some
// dialogues with weights out of state order, and transitions into other
// dialogues of the set. Each dialogue depends only on its index and the
// options, so a generator may make them one at a time, in any order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavik::testing {

struct dialogue_set_options {
  int count = 3000;
  std::int32_t strings = 100000;  // string numbers are taken from [0, strings)
  std::uint32_t seed = 1;
  // The resource name of dialogue `index` (at most 8 characters, upper case).
  std::function<std::string(int index)> name_of = [](int index) {
    return "SC" + std::to_string(10000 + index).substr(1);
  };
};

// How many states dialogue `index` has (20 to 40).
int generated_state_count(const dialogue_set_options& options, int index);

// The DLG image of dialogue `index`, written by the program's own writer.
std::string generated_dialogue(const dialogue_set_options& options, int index);

// The scale game's dialogues: `count` of them over a table of `strings`
// strings, named as the scale game names resources of the DLG kind.
inline constexpr int kScaleDialogues = 3000;
dialogue_set_options scale_dialogue_options(int strings, int count = kScaleDialogues);

}  // namespace tavik::testing
