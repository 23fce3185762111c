// Every kind of install action end to end: a mod whose one component uses
// it is installed with --yes and uninstalled again, and the game folder is
// then byte for byte what it was; and each kind of bad input fails its
// component, which is rolled back with nothing left changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/demo_dialogues.h"
#include "support/demo_scripts.h"
#include "support/game_builder.h"
#include "support/kit_tables.h"
#include "support/mod_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;

// BOW01 exists both in the archive and in override, while the SW1H items are just archived. An
// install thus has to be undone in two ways: by restoring an old override file or by deleting a
// new one. The loop that adds DOCKS walks a copy of g.resources because it calls g.add on the same
// game.
game_spec action_game() {
  game_spec g;
  g.strings({"zero", "Long Sword", "Short Bow"});
  g.add("SW1H01", "ITM", "ITM V1  long sword of the archive");
  g.add("SW1H02", "ITM", "ITM V1  short sword of the archive");
  g.add("BOW01", "ITM", "ITM V1  bow of the archive");
  g.add_override("BOW01", "ITM", "ITM V1  bow of override");
  add_kit_tables(g);
  add_song_list(g);
  add_demo_scripts(g);
  add_demo_dialogues(g);
  // An archived script too, for the regexp targets (which come from the KEY).
  for (const resource_spec& r : std::vector<resource_spec>(g.resources))
    if (r.name == "INNKEEP" && r.ext == "BCS")
      g.add("DOCKS", "BCS", r.bytes);
  g.files["music/THEME01.mus"] = "MUS theme";
  return g;
}

// One mod serves all the tests: it carries the input files of the good and the bad cases alike,
// and just the action text of its single component varies. A broken file such as bad.d does no
// harm until an action names it.
mod_spec action_mod(const std::string& actions) {
  mod_spec mod;
  mod.file("a.itm", "ITM V1  the mod's item")
      .file("items/b.itm", "ITM V1  b")
      .file("items/c.itm", "ITM V1  c")
      .file("script.baf", "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(5)\nEND\n")
      .file("npc.d", "BEGIN ~MODNPC~\nIF ~True()~ THEN BEGIN hi SAY ~Hello.~ IF ~~ THEN EXIT END\n")
      .file("extra.d", "EXTEND_BOTTOM INNKEEP 1 IF ~~ THEN REPLY ~And a bath?~ EXIT END\n")
      .file("kits/b_duel.2da", "KIT V1 duelist\r\n")
      .file("song.mus", "MUS song")
      .file("bad.baf", "IF True() THEN RESPONSE #100 NoSuchAction() END\n")
      .file("bad.d", "BEGIN ~X~ IF ~~ THEN BEGIN s SAY ~unterminated\n")
      .file("noscript.baf", "this is not a script")
      .file("on_uninstall.sh", "echo removed > mymod/uninstalled.txt\n")
      .file("at_exit.sh", "echo exit-command-ran\n")
      .component("The component", actions);
  return mod;
}

class ActionsEndToEnd : public ::testing::Test {
 protected:
  // Each test builds its own game in its own temporary folder, so nothing carries over from one
  // case to the next.
  void SetUp() override { action_game().build(dir.path()); }
  // Takes the state that the before and after comparisons use. The folders of both mods and
  // Tavik.log are left out, since files there, such as uninstalled.txt, may differ without the
  // game having changed.
  std::map<std::string, std::string> game_files() const {
    return snapshot_without(dir, {"mymod/", "other/", "Tavik.log"});
  }
  // Standard input is empty, so an unexpected question from the program meets end of input and
  // cannot leave the test waiting.
  run_result tavik(const std::vector<std::string>& args) {
    return run_tavik(dir.path(), args, with_stdin(""));
  }
  temp_dir dir;
};

// One good case. An empty printed is accepted for any output, because every text contains the
// empty string, and an empty changed_file skips the check for a changed file.
struct action_kind {
  // Also becomes the test's name, so it has to be unique and made of letters, digits and
  // underscores, as GoogleTest demands.
  const char* label;
  std::string actions;
  std::string changed_file;  // a file the install must change or create ("" for none)
  std::string printed;       // a fragment of the install's output
};

// GoogleTest finds this overload by argument lookup and prints the label for a case instead of its
// raw bytes.
void PrintTo(const action_kind& c, std::ostream* os) { *os << c.label; }

// Each changed_file is chosen to prove that the action did its work. CopyExistingRegexp names
// SW1H02, the second file its pattern matches, and ExtendBottomRegexp reaches DOCKS with a
// lower-case pattern. Mkdir copies a file into the new folder so that there is a file to look for.
// AtExitKeepsItsSlashes changes no game file and is judged by its output alone.
const action_kind kActionKinds[] = {
    {"Copy", "COPY ~mymod/a.itm~ ~override/SW1H01.ITM~ ~mymod/items~ ~override~", "override/b.itm",
     "Copying 2 file(s) ...\n"},
    {"CopyOverAnOverrideFile", "COPY ~mymod/a.itm~ ~override/BOW01.ITM~", "override/BOW01.ITM", ""},
    {"CopyExistingPatched", "COPY_EXISTING ~BOW01.ITM~ ~override~ WRITE_ASCII 8 ~PATCHED~",
     "override/BOW01.ITM", ""},
    {"CopyExistingRegexp", "COPY_EXISTING_REGEXP ~^SW1H~ ~override~ SAY 8 ~A new name~",
     "override/SW1H02.ITM", ""},
    {"CopyRandom", "RANDOM_SEED 3 COPY_RANDOM ~SW1H01.ITM~ ~SW1H02.ITM~ ~BOW01.ITM~",
     "override/SW1H01.ITM", "Randomizing 3 file(s) ...\n"},
    {"CompileBafAndD", "COMPILE ~mymod/script.baf~ ~mymod/npc.d~ ~mymod/extra.d~",
     "override/MODNPC.DLG", "Compiling 3 dialogues/scripts ...\n"},
    {"Mkdir", "MKDIR ~override/newdir~ COPY ~mymod/a.itm~ ~override/newdir/a.itm~",
     "override/newdir/a.itm", "Creating 1 directories\n"},
    {"Append", "APPEND ~CLASWEAP.2DA~ ~NEWKIT 1 1 1 1 1 1 1~", "override/CLASWEAP.2DA",
     "Appending game text ...\n"},
    {"AppendCol", "APPEND_COL ~KITTABLE.2DA~ ~$ $ EXTRA 1 2 3~", "override/KITTABLE.2DA",
     "Appending game text column-wise ...\n"},
    {"ExtendTop", "EXTEND_TOP ~INNKEEP.BCS~ ~mymod/script.baf~", "override/INNKEEP.BCS",
     "Extending game scripts ...\n"},
    {"ExtendBottomRegexp", "EXTEND_BOTTOM_REGEXP ~dock~ ~mymod/script.baf~", "override/DOCKS.BCS",
     "Extending game scripts ...\n"},
    {"AddKit", add_kit_text("DUELIST", "mymod/kits/b_duel.2da"), "override/25STWEAP.2DA",
     "Added DUELIST Kit\n"},
    {"AddMusic", "ADD_MUSIC ~Night~ ~mymod/song.mus~", "music/song.mus", "Added Night Music\n"},
    {"ChecksAndMessages",
     "REQUIRE_FILE ~mymod/a.itm~ ~needed~ FORBID_FILE ~mymod/none~ ~forbidden~ PRINT ~Hello!~ "
     "ACTION_IF FILE_EXISTS_IN_GAME ~SW1H01.ITM~ THEN BEGIN COPY ~mymod/a.itm~ "
     "~override/SW1H01.ITM~ END ELSE BEGIN FAIL ~wrong branch~ END",
     "override/SW1H01.ITM", "\nHello!\n"},
    {"AtExitKeepsItsSlashes", "AT_EXIT ~sh mymod/at_exit.sh~", "", "exit-command-ran\n"},
};

class ActionKinds : public ActionsEndToEnd, public ::testing::WithParamInterface<action_kind> {};

TEST_P(ActionKinds, InstallThenUninstallLeavesTheGameAsItWas) {
  const action_kind& c = GetParam();
  // The snapshot is taken before the install, as it is the state that the uninstall has to bring
  // back.
  const auto before = game_files();
  const mod_spec mod = action_mod(c.actions);
  mod.write(dir);
  const run_result installed = tavik({"--yes", mod.tp2_path()});
  // A fatal check, since the rest of the test makes sense only after a successful install. The
  // output is attached to show why it failed.
  ASSERT_EQ(installed.exit_code, 0) << installed.out;
  ASSERT_THAT(installed.out, HasSubstr("SUCCESSFULLY INSTALLED [The component]")) << installed.out;
  EXPECT_THAT(installed.out, HasSubstr(c.printed));
  if (!c.changed_file.empty()) {
    const auto after = game_files();
    ASSERT_TRUE(after.contains(c.changed_file)) << c.changed_file;
    // Either the file is new or its bytes differ. Without this check an action that did nothing
    // would pass, because the final comparison would hold trivially.
    EXPECT_TRUE(!before.contains(c.changed_file) ||
                before.at(c.changed_file) != after.at(c.changed_file))
        << c.changed_file;
  }
  const run_result removed = tavik({"--uninstall", mod.tp2_path()});
  ASSERT_EQ(removed.exit_code, 0) << removed.out;
  EXPECT_THAT(removed.out, HasSubstr("SUCCESSFULLY REMOVED [The component]"));
  // Comparing the whole maps catches files left behind and files lost as well as changed bytes.
  EXPECT_EQ(game_files(), before);
}

// The label is used as the suffix of the test name in place of a running index.
INSTANTIATE_TEST_SUITE_P(Actions, ActionKinds, ::testing::ValuesIn(kActionKinds),
                         [](const auto& p) { return std::string(p.param.label); });

// The AT_UNINSTALL command writes uninstalled.txt, which makes the moment it runs visible: the
// file must be absent after the install and present after the removal. It lies under mymod/, so
// game_files() does not see it.
TEST_F(ActionsEndToEnd, UninstallCommandsRunWhenThePlayerRemovesTheComponent) {
  const auto before = game_files();
  const mod_spec mod = action_mod(
      "AT_UNINSTALL ~sh mymod/on_uninstall.sh~ COPY ~mymod/a.itm~ ~override/SW1H01.ITM~");
  mod.write(dir);
  ASSERT_EQ(tavik({"--yes", mod.tp2_path()}).exit_code, 0);
  EXPECT_FALSE(dir.exists("mymod/uninstalled.txt"));
  ASSERT_EQ(tavik({"--uninstall", mod.tp2_path()}).exit_code, 0);
  EXPECT_EQ(dir.read("mymod/uninstalled.txt"), "removed\n");
  EXPECT_EQ(game_files(), before);
}

// The second mod removes the component of the first and then installs its own file. The UNINSTALL
// is given twice on purpose: the first one does the work, and the second finds nothing installed
// and must report that without failing.
TEST_F(ActionsEndToEnd, UninstallTakesOutAnotherModsComponent) {
  const auto before = game_files();
  const mod_spec first = action_mod("COPY ~mymod/a.itm~ ~override/SW1H01.ITM~");
  first.write(dir);
  ASSERT_EQ(tavik({"--yes", first.tp2_path()}).exit_code, 0);
  mod_spec second;
  // The name is also the mod's folder, used in the ~other/d.itm~ path, and it matches the "other/"
  // prefix that game_files() skips.
  second.name = "other";
  second.file("d.itm", "ITM V1  other's item");
  second.component("Replacement",
                   "UNINSTALL ~mymod/mymod.tp2~ 0\n"
                   "UNINSTALL ~mymod/mymod.tp2~ 0\n"
                   "COPY ~other/d.itm~ ~override/SW1H02.ITM~");
  second.write(dir);
  const run_result r = tavik({"--yes", second.tp2_path()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("mymod/mymod.tp2 component #0 not present, good.\n"));
  // SW1H01 was just archived before the first mod, so undoing that mod means that its override
  // file is gone.
  EXPECT_FALSE(game_files().contains("override/SW1H01.ITM"));
  // The log must not list the first mod's component any longer.
  EXPECT_THAT(dir.read("Tavik.log"), ::testing::Not(HasSubstr("~mymod/mymod.tp2~ #0 #0")));
  ASSERT_EQ(tavik({"--uninstall", second.tp2_path()}).exit_code, 0);
  // The state compared with dates from before either mod. Removing the second mod therefore must
  // not bring back the component it had taken out.
  EXPECT_EQ(game_files(), before);
}

// One bad case: the label names the test, the action comes last in the component, and printed is a
// part of the message that explains the failure.
struct bad_input {
  const char* label;
  const char* action;
  const char* printed;  // a fragment of the output
};

// Makes a failing case print its label, as for action_kind.
void PrintTo(const bad_input& c, std::ostream* os) { *os << c.label; }

// The cases fail at different stages: finding the input, compiling or parsing it, checking it
// against the game, or patching it. PatchOutsideTheFile writes at offset 4000 of a.itm, which is
// 22 bytes long.
const bad_input kBadInputs[] = {
    {"MissingSourceFile", "COPY ~mymod/none.itm~ ~override~",
     "ERROR: error loading [mymod/none.itm]"},
    {"MissingGameResource", "COPY_EXISTING ~NONE.ITM~ ~override~",
     "Resource [NONE] [ITM] not found"},
    {"TooFewLinesForTheItems", "APPEND_COL ~KITTABLE.2DA~ ~a b~",
     "Cannot append column-wise because there are 6 lines in KITTABLE.2DA"},
    {"BafThatDoesNotCompile", "COMPILE ~mymod/bad.baf~", "ERROR: error compiling [mymod/bad.baf]"},
    {"DThatDoesNotParse", "COMPILE ~mymod/bad.d~", "mymod/bad.d"},
    {"ExtendSourceIsNoScript", "EXTEND_TOP ~INNKEEP.BCS~ ~mymod/noscript.baf~",
     "mymod/noscript.baf"},
    {"StringNumberOutsideTheTable", "STRING_SET 999999 ~x~", "SET_STRING 999999 out of range"},
    {"RegexpThatDoesNotCompile", "COPY_EXISTING_REGEXP ~SW\\(~ ~override~", "ERROR:"},
    {"PatchOutsideTheFile", "COPY ~mymod/a.itm~ ~override/x.itm~ WRITE_LONG 4000 1",
     "ERROR: [mymod/a.itm] -> [override/x.itm] Patching Failed (COPY)"},
};

class BadInputs : public ActionsEndToEnd, public ::testing::WithParamInterface<bad_input> {};

// Before the bad action runs, the COPY has replaced an existing override file and the APPEND has
// written CLASWEAP.2DA into override. The rollback therefore has to restore one file and remove
// another.
TEST_P(BadInputs, FailTheComponentAndLeaveNothingChanged) {
  const auto before = game_files();
  // Earlier actions of the component change files that the rollback puts back.
  const mod_spec mod = action_mod(std::string("COPY ~mymod/a.itm~ ~override/BOW01.ITM~\n") +
                                  "APPEND ~CLASWEAP.2DA~ ~NEWKIT 1~\n" + GetParam().action);
  mod.write(dir);
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr(GetParam().printed));
  // Shows that the component was started and then undone, and not refused before its first action.
  EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [The component], rolling back"));
  EXPECT_EQ(game_files(), before);
  // A component that was rolled back must leave no entry in the log, or it would count as
  // installed.
  EXPECT_THAT(dir.read("Tavik.log"), ::testing::Not(HasSubstr("mymod")));
}

INSTANTIATE_TEST_SUITE_P(Actions, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace tavik::testing
