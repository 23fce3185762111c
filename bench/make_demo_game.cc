// make_demo_game DIR: writes the small game that scripts/demo.sh queries:
// two archives (one compressed), a tileset, an override file, a string
// table with a female variant, real-shaped items and an area, two dialogues,
// the IDS tables and a script, the kit tables and the song list, and a music
// folder.
#include <cstdio>
#include <filesystem>

#include "support/demo_dialogues.h"
#include "support/demo_scripts.h"
#include "support/game_builder.h"
#include "support/kit_tables.h"
#include "support/resource_builder.h"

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
  const feature_block refuse{.opcode = 139, .parameter1 = 0};  // "No, I will not."
  g.add("SW1H01", "ITM",
        itm_bytes({.name1 = 2,
                   .name2 = 2,
                   .price = 15,
                   .abilities = {{.effects = {{.opcode = 12, .parameter1 = 8}, refuse}}},
                   .global_effects = {{.opcode = 101, .parameter2 = 25}}}),
        "data\\Items.bif");
  const item_spec bow{.name1 = 3, .name2 = 3, .price = 30, .abilities = {{.range = 30}}};
  g.add("BOW01", "ITM", itm_bytes(bow), "data\\Items.bif");
  g.add("AR0100", "ARE",
        are_bytes({.wed = "AR0100", .regions = {{.name = "Dock sign", .type = 1, .info_text = 4}}}),
        "data\\Areas.bif");
  g.add_tileset("AR0100", std::string(2 * 5120, '\x07'), 5120, "data\\Areas.bif");
  item_spec better_bow = bow;  // a better bow in override
  better_bow.price = 300;
  g.add_override("BOW01", "ITM", itm_bytes(better_bow));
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
