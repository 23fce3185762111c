// The TLK V1 string table: DIALOG.TLK and DIALOGF.TLK.
#pragma once

#include <string>
#include <vector>

namespace tavik::tlk {

// One entry of a string table.
struct tlk_entry {
  int flags = 0;       // 16 bits
  std::string sound;   // up to 8 characters; empty when none
  int volume = 0;
  int pitch = 0;
  std::string text;    // bytes in the game's code page
};

using tlk_table = std::vector<tlk_entry>;

// A string that is to be added: the male and female texts and sounds.
// Equality is equality of all four fields.
struct string_pair {
  std::string male_text;
  std::string male_sound;
  std::string female_text;
  std::string female_sound;
  bool operator==(const string_pair&) const = default;
};

}  // namespace tavik::tlk
