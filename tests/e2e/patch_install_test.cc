// Patches end to end: a mod whose COPY_EXISTING reads and writes fields of
// real-shaped item and creature files, run by the binary, checked byte for
// byte (the new strings in DIALOG.TLK included) and uninstalled again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/failure.h"
#include "support/game_builder.h"
#include "support/mod_builder.h"
#include "support/resource_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;

item_spec sword() {
  item_spec s;
  s.name1 = 2;
  s.name2 = 2;
  s.unidentified_desc = 1;
  s.desc = 1;
  s.price = 100;
  s.abilities = {{.attack_type = 1, .range = 1, .icon = "ISW1H01", .effects = {{.opcode = 12}}}};
  return s;
}

creature_spec fighter() {
  creature_spec c;
  c.name1 = 2;
  c.name2 = 2;
  c.sounds = {{0xA4, 1}};
  c.dialogue = "FIGHTER";
  return c;
}

class PatchInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    plan.strings({"zero", "one", "Old name"});
    plan.add("SW1H01", "ITM", itm_bytes(sword()));
    plan.add("FIGHTER", "CRE", cre_bytes(fighter()));
    plan.build(dir.path());
    mod.component("Sharper swords",
                  "COPY_EXISTING ~SW1H01.ITM~ ~override~\n"
                  "  WRITE_LONG 0x34 ~%price%~ * 2 + 1\n"
                  "  READ_LONG 0x34 ~price~\n"
                  "  SAY NAME1 ~A sharper sword~\n"
                  "COPY_EXISTING ~FIGHTER.CRE~ ~override~\n"
                  "  READ_LONG NAME1 ~old_name~\n"
                  "  SAY NAME2 ~A sharper sword~\n"
                  "  WRITE_LONG INITIAL_MEETING ~%old_name%~\n"
                  "  SAY BIO ~A life of battles~\n");
    mod.write(dir);
  }
  run_result tavik(const std::vector<std::string>& args) {
    return run_tavik(dir.path(), args, with_stdin("\n"));
  }

  temp_dir dir;
  game_spec plan;
  mod_spec mod;
};

TEST_F(PatchInstall, PatchesItemAndCreatureAndUninstalls) {
  const auto before = snapshot_without(dir, {"mymod/", "Tavik.log"});
  const run_result r = tavik({"--yes", "--tlkout", "dialog.tlk", mod.tp2_path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Sharper swords]"));

  item_spec item = sword();
  item.price = 201;
  item.name1 = 3;
  EXPECT_EQ(dir.read("override/SW1H01.ITM"), itm_bytes(item));
  creature_spec creature = fighter();
  creature.name2 = 3;
  creature.sounds = {{0xA4, 2}, {0x1CC, 4}};
  EXPECT_EQ(dir.read("override/FIGHTER.CRE"), cre_bytes(creature));
  // The shared text was added once, after the three old strings.
  const std::string tlk = dir.read("dialog.tlk");
  EXPECT_EQ(util::read_le32(tlk, 10), 5);
  EXPECT_THAT(tlk, HasSubstr("A sharper sword"));
  EXPECT_THAT(tlk, HasSubstr("A life of battles"));

  const run_result u = tavik({"--uninstall", mod.tp2_path()});
  ASSERT_EQ(u.exit_code, 0) << u.out;
  auto after = snapshot_without(dir, {"mymod/", "Tavik.log"});
  after.erase("dialog.tlk");  // new strings stay in the table
  auto expected = before;
  expected.erase("dialog.tlk");
  EXPECT_EQ(after, expected);
}

// A write past the end rolls the component back: no file of it stays.
TEST_F(PatchInstall, OutOfRangePatchRollsBack) {
  mod_spec bad;
  bad.name = "badmod";
  bad.component("Too far", "COPY_EXISTING ~FIGHTER.CRE~ ~override~ WRITE_LONG 0x2D2 1");
  bad.write(dir);
  const auto before = snapshot_without(dir, {"mymod/", "badmod/", "Tavik.log"});
  const run_result r = tavik({"--yes", bad.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("Patching Failed (COPY)"));
  EXPECT_THAT(r.out, HasSubstr("write of 4 bytes at offset 722 is outside the file of 724 bytes"));
  EXPECT_EQ(snapshot_without(dir, {"mymod/", "badmod/", "Tavik.log"}), before);
}

// An offset that is neither a location nor a number lists every location,
// then fails the copy.
TEST_F(PatchInstall, UnknownLocationListsTheTable) {
  mod_spec bad;
  bad.name = "badmod";
  bad.component("Nowhere", "COPY_EXISTING ~SW1H01.ITM~ ~override~ SAY NAME3 ~text~");
  bad.write(dir);
  const run_result r = tavik({"--yes", bad.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("ERROR: unknown symbolic patch location [NAME3]\n"
                               "\tKnown symbolic location [NAME1] means 0x8\n"));
  EXPECT_THAT(r.out, HasSubstr("\tKnown symbolic location [BIO] means 0x1cc\n"));
  int lines = 0;
  for (auto at = r.out.find("\tKnown symbolic location ["); at != std::string::npos;
       at = r.out.find("\tKnown symbolic location [", at + 1))
    ++lines;
  EXPECT_EQ(lines, 82);
  EXPECT_THAT(r.out, HasSubstr("ERROR: [SW1H01.ITM] -> [override] Patching Failed (COPY) "
                               "(Failure(\"[NAME3] is not a number\"))"));
  EXPECT_FALSE(dir.exists("override/SW1H01.ITM"));
}

// A variable read in one TP2 file of a run is still set in the next one.
TEST_F(PatchInstall, VariablesLastTheWholeRun) {
  mod_spec first;
  first.name = "first";
  first.component("Read", "COPY_EXISTING ~SW1H01.ITM~ ~override~ READ_LONG 0x34 ~sword_price~");
  first.write(dir);
  mod_spec second;
  second.name = "second";
  second.component("Write",
                   "COPY_EXISTING ~FIGHTER.CRE~ ~override~ WRITE_LONG NAME1 ~%sword_price%~ + 1");
  second.write(dir);
  const run_result r = tavik({"--yes", first.tp2_path(), second.tp2_path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  creature_spec creature = fighter();
  creature.name1 = 101;
  EXPECT_EQ(dir.read("override/FIGHTER.CRE"), cre_bytes(creature));
}

// Each file of a copy reads its own value into the same variable, which the
// file's patches then see; a name with a pattern character ("n.me") matches
// as a pattern.
TEST_F(PatchInstall, EachFileSeesTheValueItRead) {
  item_spec cheap = sword();
  item_spec dear = sword();
  dear.price = 300;
  dear.name1 = 5;
  game_spec two;
  two.strings({"zero", "one", "Old name"});
  two.add("CHEAP", "ITM", itm_bytes(cheap));
  two.add("DEAR", "ITM", itm_bytes(dear));
  temp_dir game;
  two.build(game.path());
  mod_spec m;
  m.component("Dearer",
              "COPY_EXISTING ~CHEAP.ITM~ ~override~ ~DEAR.ITM~ ~override~\n"
              "  READ_LONG 0x34 ~price~\n"
              "  WRITE_LONG 0x34 ~%price%~ + 1\n"
              "  READ_LONG NAME1 ~n.me~\n"
              "  WRITE_LONG NAME2 ~%name%~ * 2\n");
  m.write(game);
  const run_result r = run_tavik(game.path(), {"--yes", m.tp2_path()}, with_stdin("\n"));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  cheap.price = 101;
  cheap.name2 = 4;
  dear.price = 301;
  dear.name2 = 10;
  EXPECT_EQ(game.read("override/CHEAP.ITM"), itm_bytes(cheap));
  EXPECT_EQ(game.read("override/DEAR.ITM"), itm_bytes(dear));
}

}  // namespace
}  // namespace tavik::testing
