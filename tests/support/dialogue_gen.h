// Generated dialogues of realistic shape for the scale game: a few thousand
// DLG resources of about 30 states with two or three replies each, state and
// reply triggers, actions over several lines, journal entries, some
// dialogues with weights out of state order, and transitions into other
// dialogues of the set. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::testing {

struct dialogue_set_options {
  int count = 3000;
  std::int32_t strings = 100000;  // string numbers are taken from [0, strings)
  std::uint32_t seed = 1;
  std::string prefix = "SC";  // names are prefix + a number, at most 8 characters
};

struct generated_dialogue {
  std::string name;   // upper case, without extension
  std::string bytes;  // the DLG image, written by the program's own writer
};

std::vector<generated_dialogue> generate_dialogues(const dialogue_set_options& options);

}  // namespace tavik::testing
