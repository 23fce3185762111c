// Patches as a copy runs them on real-shaped game resources: reads, writes
// with expressions, symbolic locations and new strings into an item and a
// creature of the game, each result checked byte for byte against the
// builder's own image of the expected file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/var.h"
#include "support/install_fixture.h"
#include "support/resource_builder.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;

testing::item_spec sword() {
  testing::item_spec s;
  s.name1 = 2;
  s.name2 = 2;
  s.unidentified_desc = 1;
  s.desc = 1;
  s.price = 100;
  s.abilities = {{.attack_type = 1, .range = 1, .icon = "ISW1H01", .effects = {{.opcode = 12}}}};
  s.global_effects = {{.opcode = 1, .parameter1 = 2}};
  return s;
}

testing::creature_spec fighter() {
  testing::creature_spec c;
  c.name1 = 2;
  c.name2 = 2;
  c.sounds = {{0xA4, 1}, {0x1CC, 0}};
  c.effects = {{.opcode = 99}};
  c.dialogue = "FIGHTER";
  return c;
}

testing::game_spec patch_game() {
  testing::game_spec g;
  g.strings({"zero", "one", "Old name"});
  g.add("SW1H01", "ITM", testing::itm_bytes(sword()));
  g.add("FIGHTER", "CRE", testing::cre_bytes(fighter()));
  return g;
}

// The first new string of the run gets the number after the three of the
// game's string table; a second use of the same text gets the same number.
TEST(PatchCopy, ItemAndCreatureByteForByte) {
  var::clear_variables();
  install_fixture f(patch_game());
  const auto r = f.run_actions(
      "COPY_EXISTING ~SW1H01.ITM~ ~override~\n"
      "  WRITE_LONG 0x34 ~%price%~ * 2 + 1\n"
      "  READ_LONG 0x34 ~price~\n"
      "  SAY NAME1 ~A sharper sword~\n"
      "  SAY DESC #0\n"
      "COPY_EXISTING ~FIGHTER.CRE~ ~override~\n"
      "  READ_LONG NAME1 ~old_name~\n"
      "  SAY NAME2 ~A sharper sword~\n"
      "  WRITE_LONG INITIAL_MEETING ~%old_name%~\n"
      "  SAY BIO ~A life of battles~\n");
  ASSERT_EQ(r.failure, "") << r.printed;

  testing::item_spec item = sword();
  item.price = 201;
  item.name1 = 3;
  item.desc = 0;
  EXPECT_EQ(f.dir().read("override/SW1H01.ITM"), testing::itm_bytes(item));

  testing::creature_spec creature = fighter();
  creature.name2 = 3;
  creature.sounds = {{0xA4, 2}, {0x1CC, 4}};
  EXPECT_EQ(f.dir().read("override/FIGHTER.CRE"), testing::cre_bytes(creature));
  EXPECT_EQ(var::substitute_variables("%price% %old_name%"), "100 2");
}

// A patch past the end of the resource fails the copy with the sizes in the
// message, and no file is written.
TEST(PatchCopy, OutOfRangeFailsTheCopy) {
  install_fixture f(patch_game());
  const auto size = testing::itm_bytes(sword()).size();
  const auto r = f.run_actions("COPY_EXISTING ~SW1H01.ITM~ ~override~ READ_SHORT " +
                               std::to_string(size - 1) + " ~x~");
  EXPECT_THAT(r.printed, HasSubstr("ERROR: [SW1H01.ITM] -> [override] Patching Failed "
                                   "(COPY) (Failure(\"read of 2 bytes at offset " +
                                   std::to_string(size - 1) + " is outside the file of " +
                                   std::to_string(size) + " bytes\"))"));
  EXPECT_NE(r.failure, "");
  EXPECT_FALSE(f.dir().exists("override/SW1H01.ITM"));
}

}  // namespace
}  // namespace tavik::tp
