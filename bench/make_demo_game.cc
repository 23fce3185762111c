// make_demo_game DIR: writes the small game that scripts/demo.sh queries:
// two archives (one compressed), a tileset, an override file, a string
// table with a female variant, two dialogues, the IDS tables and a script,
// the kit tables and the song list, and a music folder.
#include <cstdio>
#include <filesystem>

#include "support/demo_dialogues.h"
#include "support/demo_scripts.h"
#include "support/game_builder.h"
#include "support/kit_tables.h"

int main(int argc, char** argv) {
  using namespace tavik::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  game_spec g;
  g.strings({"No, I will not.", "Greetings, traveller.", "Long Sword", "Short Bow",
             "The Sword Coast stretches before you."});
  g.dialog[1].sound = "GREET01";
  g.dialogf = g.dialog;
  (*g.dialogf)[1].text = "Greetings, lady traveller.";
  g.add_archive({.key_name = "data\\Items.bif"});
  g.add_archive({.key_name = "data\\Areas.bif", .compressed = true});
  g.add("SW1H01", "ITM", "ITM V1  long sword", "data\\Items.bif");
  g.add("BOW01", "ITM", "ITM V1  short bow", "data\\Items.bif");
  g.add("AR0100", "ARE", "AREAV1.0 the docks", "data\\Areas.bif");
  g.add_tileset("AR0100", std::string(2 * 5120, '\x07'), 5120, "data\\Areas.bif");
  g.add_override("BOW01", "ITM", "ITM V1  a better bow from override");
  add_demo_dialogues(g);
  add_demo_scripts(g);
  g.add_archive({.key_name = "data\\Rules.bif"});
  add_kit_tables(g, "data\\Rules.bif");
  add_song_list(g, "data\\Rules.bif");
  g.files["music/THEME01.mus"] = "MUS theme of the docks";
  std::filesystem::create_directories(argv[1]);
  g.build(argv[1]);
  return 0;
}
