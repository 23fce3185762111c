// DLG file arguments end to end: the D text with its header, output names
// (--dout, --out, the reverse order of DLG arguments), origins across the
// dialogues of one run, coupled TRA files with one numbering, the comment
// options, damaged and missing dialogues.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/demo_dialogues.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An innkeeper who greets the player and sends them on to the guard.
dlg::dlg greeter() {
  // State 0 leads to state 1 or ends the talk; state 1 passes on to GUARD or ends it. A transition
  // without .next is written as EXIT. The numbers index the table in dialogue_game(), and
  // kGreeterD spells out the resulting text, so the three must change together.
  return dialogue(
      "GREETER", {{.say = 1,
                   .transitions = {{.next = dlg::absolute{"GREETER", 1}, .reply = 2}, {.reply = 3}},
                   .trigger = "NumTimesTalkedTo(0)",
                   .weight = 0},
                  {.say = 4,
                   .transitions = {{.next = dlg::absolute{"GUARD", 0},
                                    .reply = 3,
                                    .journal = 5,
                                    .action = "SetGlobal(\"MetKeeper\",\"GLOBAL\",1)"},
                                   {.trigger = "Global(\"MetKeeper\",\"GLOBAL\",1)"}}}});
}

// State 1 says string 3, the "Farewell." that GREETER also uses as a reply; the TRA numbering test
// depends on that shared string. Its one transition has no fields set and comes out as a plain
// EXIT.
dlg::dlg guard() {
  return dialogue("GUARD", {{.say = 6,
                             .transitions = {{.next = dlg::absolute{"GUARD", 1}, .reply = 7}},
                             .trigger = "True()",
                             .weight = 0},
                            {.say = 3, .transitions = {{}}}});
}

game_spec dialogue_game() {
  game_spec g;
  // The position in this list is the string number, so inserting a line shifts the numbers used by
  // both dialogues and by the expected texts. There is no female table, which is why the header
  // shows dialogF as (none).
  g.dialog = {tlk_text("<NO TEXT>"),
              tlk_text("Well met, traveller.", "GREET01"),
              tlk_text("Who are you?"),
              tlk_text("Farewell."),
              tlk_text("I keep this inn. Ask the guard about the road."),
              tlk_text("Met the innkeeper."),
              tlk_text("Halt! The road is closed."),
              tlk_text("Why?")};
  g.add("GREETER", "DLG", dlg_bytes(greeter()));
  g.add("GUARD", "DLG", dlg_bytes(guard()));
  return g;
}

// Paths are relative because the runs start inside the game folder. The closing empty line
// separates the header from BEGIN.
std::string header(const std::string& argument, const std::string& source,
                   const std::string& dialogf = "(none)") {
  return "// creator  : " + tavik_binary() + " (version 105)\n// argument : " + argument +
         "\n// game     : .\n// source   : " + source +
         "\n// dialog   : ./dialog.tlk\n// dialogF  : " + dialogf + "\n\n";
}

// The text for default options, without the header. Nothing leads to state 0, so its "from:" stays
// empty; "0.0" means state 0, transition 0 of the same dialogue. A target in the same dialogue
// becomes GOTO, one in another dialogue EXTERN.
const std::string kGreeterD =
    "BEGIN ~GREETER~\n"
    "\n"
    "IF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:\n"
    "  SAY #1 /* ~Well met, traveller.~ [GREET01] */\n"
    "  IF ~~ THEN REPLY #2 /* ~Who are you?~ */ GOTO 1\n"
    "  IF ~~ THEN REPLY #3 /* ~Farewell.~ */ EXIT\n"
    "END\n"
    "\n"
    "IF ~~ THEN BEGIN 1 // from: 0.0\n"
    "  SAY #4 /* ~I keep this inn. Ask the guard about the road.~ */\n"
    "  IF ~~ THEN REPLY #3 /* ~Farewell.~ */ DO ~SetGlobal(\"MetKeeper\",\"GLOBAL\",1)~ JOURNAL "
    "#5 /* ~Met the innkeeper.~ */ EXTERN ~GUARD~ 0\n"
    "  IF ~Global(\"MetKeeper\",\"GLOBAL\",1)~ THEN EXIT\n"
    "END\n";

// Each test gets its own folder with a newly built game. Several runs within one test share that
// folder, so a later run overwrites the D files of an earlier one.
class DialogueRun : public ::testing::Test {
 protected:
  void SetUp() override { dialogue_game().build(dir.path()); }
  run_result run(const std::vector<std::string>& args) { return run_tavik(dir.path(), args); }
  temp_dir dir;
};

TEST_F(DialogueRun, WritesTheDTextWithItsHeader) {
  // The lower-case argument appears in capitals in the messages, in the header and in the output
  // name.
  const run_result r = run({"greeter.dlg"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("[GREETER.DLG] loaded\n"));
  EXPECT_THAT(r.out, HasSubstr("[./GREETER.D] created from [GREETER.DLG]\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("GREETER.D"), header("GREETER.DLG", "./data/DEFAULT.bif") + kGreeterD);
  EXPECT_FALSE(dir.exists("GREETER.TRA"));
}

TEST_F(DialogueRun, OriginsCoverEveryDialogueOfTheRun) {
  run({"GREETER.DLG", "GUARD.DLG"});
  // Transition 0 of GREETER's state 1 leads to GUARD's state 0, hence GREETER:1.0. An origin
  // inside the same dialogue, as in the next check, goes without the name.
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("IF ~True()~ THEN BEGIN 0 // from: GREETER:1.0\n"));
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("IF ~~ THEN BEGIN 1 // from: 0.0\n"));
  run({"--nofrom", "GUARD.DLG", "GREETER.DLG"});
  // The line break directly after "BEGIN 0" shows that the whole comment is gone, not just its
  // list of origins.
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("IF ~True()~ THEN BEGIN 0\n  SAY #6 /* "));
  EXPECT_THAT(dir.read("GREETER.D"), Not(HasSubstr("from:")));
}

TEST_F(DialogueRun, DialoguesTakeDoutNamesInReverseArgumentOrder) {
  // GUARD is the last dialogue and so takes the first name, x.d; GREETER takes y.d.
  std::vector<std::string> args = {"GREETER.DLG", "GUARD.DLG", "--dout", "x.d", "--dout", "y.d"};
  const run_result r = run(args);
  EXPECT_THAT(r.out, HasSubstr("[./x.d] created from [GUARD.DLG]\n"));
  EXPECT_THAT(dir.read("x.d"), HasSubstr("BEGIN ~GUARD~\n"));
  EXPECT_THAT(dir.read("y.d"), HasSubstr("BEGIN ~GREETER~\n"));
  // A name given with --dout replaces the default one, so no second copy appears.
  EXPECT_FALSE(dir.exists("GUARD.D"));
  // One name for two dialogues: the second gets the default name.
  run({"GREETER.DLG", "GUARD.DLG", "--dout", "only.d"});
  EXPECT_THAT(dir.read("only.d"), HasSubstr("BEGIN ~GUARD~\n"));
  EXPECT_THAT(dir.read("GREETER.D"), HasSubstr("BEGIN ~GREETER~\n"));
}

TEST_F(DialogueRun, OutputDirectoryHoldsDefaultAndRelativeNames) {
  // Writing a file into each folder makes sure that it exists; the program does not create a
  // missing output folder.
  dir.write("out/.keep", "");
  dir.write("abs/.keep", "");
  run({"--out", "out", "GREETER.DLG", "GUARD.DLG", "--dout", "g.d"});
  EXPECT_THAT(dir.read("out/g.d"), HasSubstr("BEGIN ~GUARD~\n"));
  EXPECT_THAT(dir.read("out/GREETER.D"), HasSubstr("BEGIN ~GREETER~\n"));
  // The bare name g.d above was placed under --out, but a name starting with "./" is taken from
  // the folder of the run.
  run({"--out", "out", "GUARD.DLG", "--dout", "./abs/explicit.d"});
  EXPECT_THAT(dir.read("abs/explicit.d"), HasSubstr("BEGIN ~GUARD~\n"));
}

TEST_F(DialogueRun, TransWritesCoupledFilesWithOneNumbering) {
  const run_result r = run({"--trans", "GREETER.DLG", "GUARD.DLG"});
  EXPECT_THAT(r.out, HasSubstr("[./GUARD.TRA] created as translation file\n"));
  EXPECT_THAT(r.out, HasSubstr("[./GREETER.TRA] created as translation file\n"));
  // GUARD comes first (DLG arguments are taken in reverse order) and numbers
  // its texts 1 to 3; GREETER refers to its "Farewell." by the same number.
  EXPECT_EQ(dir.read("GUARD.TRA"),
            "// GUARD translation file\n"
            "@1   = ~Halt! The road is closed.~\n"
            "@2   = ~Why?~\n"
            "@3   = ~Farewell.~\n");
  // A text is listed in the TRA file of the dialogue that uses it first. GREETER's texts in order
  // are strings 1, 2, 3, 4 and 5; string 3 already has @3 from GUARD, so the others become @4 to
  // @7. Compiling GREETER.D thus needs GUARD.TRA as well.
  EXPECT_EQ(dir.read("GREETER.TRA"),
            "// GREETER translation file\n"
            "@4   = ~Well met, traveller.~ [GREET01]\n"
            "@5   = ~Who are you?~\n"
            "@6   = ~I keep this inn. Ask the guard about the road.~\n"
            "@7   = ~Met the innkeeper.~\n");
  const std::string d = dir.read("GREETER.D");
  // With --trans the comment ends in the original string number, since the reference itself no
  // longer shows it.
  EXPECT_THAT(d, HasSubstr("  SAY @4 /* ~Well met, traveller.~ [GREET01] #1 */\n"));
  EXPECT_THAT(d, HasSubstr("  IF ~~ THEN REPLY @3 /* ~Farewell.~ #3 */ EXIT\n"));
  EXPECT_THAT(d, HasSubstr("JOURNAL @7 /* ~Met the innkeeper.~ #5 */ EXTERN ~GUARD~ 0\n"));
}

TEST_F(DialogueRun, TransrefPutsNumbersIntoTheTraFile) {
  run({"--trans", "--transref", "--nocom", "GUARD.DLG"});
  // Each entry refers to a string number and carries the text as a comment. --nocom takes the
  // comments and the header out of the D file and the title line out of the TRA file, but the
  // texts beside the numbers stay.
  EXPECT_EQ(dir.read("GUARD.TRA"),
            "@1   = #6 /* ~Halt! The road is closed.~ */\n"
            "@2   = #7 /* ~Why?~ */\n"
            "@3   = #3 /* ~Farewell.~ */\n");
  EXPECT_EQ(dir.read("GUARD.D"),
            "BEGIN ~GUARD~\n\nIF ~True()~ THEN BEGIN 0\n  SAY @1\n  IF ~~ THEN REPLY @2 GOTO 1\n"
            "END\n\nIF ~~ THEN BEGIN 1\n  SAY @3\n  IF ~~ THEN EXIT\nEND\n");
}

// Fragments that the D text must contain and must not contain when GREETER is written with these
// options.
struct option_case {
  std::string label;
  std::vector<std::string> options;
  std::vector<std::string> present, absent;
};

TEST_F(DialogueRun, CommentOptionsShapeTheText) {
  const std::vector<option_case> cases = {
      {"NoCom", {"--nocom"}, {"\n  SAY #1\n", "REPLY #2 GOTO 1\n"}, {"//", "/*"}},
      {"Text",
       {"--text"},
       {"// creator", "SAY ~Well met, traveller.~ [GREET01] /* #1 */\n"},
       {"SAY #1"}},
      {"NoComText", {"--nocom", "--text"}, {"SAY ~Well met, traveller.~ [GREET01]\n"}, {"/*"}},
      {"NoHeader", {"--noheader"}, {"BEGIN ~GREETER~\n", "/* ~Who are you?~ */"}, {"creator"}},
  };
  // The cases share one folder and each run replaces GREETER.D, so the text is read back before
  // the next case starts. The trace puts the label into a failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.options;
    args.push_back("GREETER.DLG");
    EXPECT_EQ(run(args).exit_code, 0);
    const std::string d = dir.read("GREETER.D");
    for (const auto& p : c.present)
      EXPECT_THAT(d, HasSubstr(p));
    for (const auto& a : c.absent)
      EXPECT_THAT(d, Not(HasSubstr(a)));
  }
}

// The demo game's innkeeper: weights out of state order, an action over two
// lines, a journal entry with higher flag bits, female texts.
TEST(DialogueFiles, DemoInnkeeperDecompiles) {
  temp_dir dir;
  game_spec g;
  // Five filler strings take numbers 0 to 4, so the innkeeper's first text is #5. A different
  // number here would shift the numbers expected below.
  g.strings({"a", "b", "c", "d", "e"});
  // Copied before the demo dialogues are added, so that both tables begin with the same five
  // entries.
  g.dialogf = g.dialog;
  add_demo_dialogues(g);
  g.build(dir.path());
  run_tavik(dir.path(), {"--noheader", "INNKEEP.DLG", "GUARD.DLG"});
  const std::string bar(50, '/');
  // State 0 has weight 1 and state 2 has weight 0, so state 2's trigger is tried first although it
  // comes later in the file. That mismatch brings the warning, the WEIGHT numbers and the note on
  // state 0. The female text appears for #5 alone, the string where it differs.
  EXPECT_EQ(
      dir.read("INNKEEP.D"),
      "BEGIN ~INNKEEP~\n" + bar + "\n// WARNING: this file contains non-trivial WEIGHTs\n" + bar +
          "\n\nIF WEIGHT #1 /* Triggers after states #: 2 even though they appear after "
          "this state */\n~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:\n"
          "  SAY #5 /* ~Welcome to the Friendly Arm, friend. A room or a drink?~ [INNK01] "
          "~Welcome to the Friendly Arm, my lady. A room or a drink?~ [INNK01] */\n"
          "  IF ~~ THEN REPLY #6 /* ~A room, please.~ */ GOTO 1\n"
          "  IF ~~ THEN REPLY #7 /* ~Neither. Farewell.~ */ EXIT\n"
          "END\n\n"
          "IF ~~ THEN BEGIN 1 // from: 0.0\n"
          "  SAY #8 /* ~Full up, I'm afraid. The guard at the gate might know of a bed in "
          "town.~ */\n"
          "  IF ~~ THEN DO ~SetGlobal(\"NoRoom\",\"GLOBAL\",1)\nEscapeArea()~ JOURNAL #9 /* "
          "~The innkeeper of the Friendly Arm had no room for the night.~ */ FLAGS 64 EXTERN "
          "~GUARD~ 0\n"
          "END\n\n"
          "IF WEIGHT #0 ~Global(\"NoRoom\",\"GLOBAL\",1)\nNumTimesTalkedToGT(0)~ THEN BEGIN 2 "
          "// from:\n"
          "  SAY #10 /* ~Back again? Still no rooms, friend.~ */\n"
          "  IF ~~ THEN REPLY #7 /* ~Neither. Farewell.~ */ EXIT\n"
          "END\n");
  // State 1's transition 0 leaves for GUARD, so loading both dialogues in one run gives GUARD this
  // origin.
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("IF ~~ THEN BEGIN 0 // from: INNKEEP:1.0\n"));
}

TEST(DialogueFiles, OverrideCopyWinsAndIsNamedAsTheSource) {
  temp_dir dir;
  game_spec g = dialogue_game();
  // The archive keeps its own GUARD with string 6. This copy says string 7 and has no transitions,
  // so the D text shows which one was read, and END follows SAY directly.
  g.add_override("GUARD", "DLG", dlg_bytes(dialogue("GUARD", {{.say = 7}})));
  g.build(dir.path());
  run_tavik(dir.path(), {"GUARD.DLG"});
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("// source   : ./override/GUARD.DLG\n"));
  EXPECT_THAT(dir.read("GUARD.D"), HasSubstr("  SAY #7 /* ~Why?~ */\nEND\n"));
}

TEST(DialogueFiles, ExplicitPathIsReadFromThatFile) {
  temp_dir dir;
  dialogue_game().build(dir.path());
  // The game also holds a GUARD, which says string 6; string 2 in the result proves that the file
  // named by the path was read. The header shows the path in capitals although the file on disk is
  // mine/Guard.dlg.
  dir.write("mine/Guard.dlg", dlg_bytes(dialogue("GUARD", {{.say = 2}})));
  const run_result r = run_tavik(dir.path(), {"./mine/Guard.dlg"});
  EXPECT_THAT(r.out, HasSubstr("[GUARD.DLG] loaded\n"));
  const std::string d = dir.read("GUARD.D");
  EXPECT_THAT(d, HasSubstr("// argument : ./MINE/GUARD.DLG\n"));
  EXPECT_THAT(d, HasSubstr("// source   : ./MINE/GUARD.DLG\n"));
  EXPECT_THAT(d, HasSubstr("  SAY #2 /* ~Who are you?~ */\nEND\n"));
}

TEST(DialogueFiles, FemaleTextsFollowTheMaleOnes) {
  temp_dir dir;
  game_spec g = dialogue_game();
  g.dialogf = g.dialog;
  (*g.dialogf)[1] = tlk_text("Well met, lady.", "GREET02");
  g.build(dir.path());
  run_tavik(dir.path(), {"GREETER.DLG"});
  const std::string d = dir.read("GREETER.D");
  EXPECT_THAT(d, HasSubstr("// dialogF  : ./dialogf.tlk\n"));
  EXPECT_THAT(
      d, HasSubstr("SAY #1 /* ~Well met, traveller.~ [GREET01] ~Well met, lady.~ [GREET02] */"));
  EXPECT_THAT(d, HasSubstr("REPLY #2 /* ~Who are you?~ */ GOTO 1"));
}

TEST(DialogueFiles, NumbersOutsideTheTablesShowAsInvalid) {
  temp_dir dir;
  game_spec g = dialogue_game();
  g.dialogf = g.dialog;
  g.add_override("FAR", "DLG",
                 dlg_bytes(dialogue("FAR", {{.say = 99, .transitions = {{.reply = -1}}}})));
  g.build(dir.path());
  run_tavik(dir.path(), {"--noheader", "FAR.DLG"});
  EXPECT_EQ(dir.read("FAR.D"),
            "BEGIN ~FAR~\n\nIF ~~ THEN BEGIN 0 // from:\n  SAY #99 /* <Invalid Strref 99> */\n"
            "  IF ~~ THEN REPLY #-1 /* <Invalid Strref -1> */ EXIT\nEND\n");
}

TEST(DialogueFiles, DamagedDialogueGivesAnEmptyD) {
  temp_dir dir;
  game_spec g = dialogue_game();
  // 20 bytes are fewer than the 52 of a DLG header, so no state can be read.
  g.add_override("BROKEN", "DLG", dlg_bytes(greeter()).substr(0, 20));
  g.build(dir.path());
  const run_result r = run_tavik(dir.path(), {"--noheader", "broken.dlg"});
  // The warning ends without a line break, so the "loaded" message follows on the same line. The
  // damaged dialogue still counts as loaded, and its D text is the BEGIN line alone.
  EXPECT_THAT(
      r.out, HasSubstr("WARNING: BROKEN is not a valid DLG file (too small)[BROKEN.DLG] loaded\n"));
  EXPECT_EQ(dir.read("BROKEN.D"), "BEGIN ~BROKEN~\n");
}

TEST(DialogueFiles, DialogueReaderSurvivesHostileTables) {
  temp_dir dir;
  game_spec g = dialogue_game();
  // 3000 states all point at the same four transitions, and the state count at offset 8 claims
  // 2147483647. The reader must give up with a message once a state cannot be read, instead of
  // working through the claimed number, and no state reaches the D text.
  raw_dlg wide;
  wide.transitions.assign(4, {.flags = 8});
  wide.states.assign(3000, {.say = 1, .first = 0, .count = 4, .trigger = -1});
  g.add_override("WIDE", "DLG", with_le32(dlg_image(wide), 8, 0x7fffffff));
  g.build(dir.path());
  const run_result r = run_tavik(dir.path(), {"--noheader", "WIDE.DLG"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading state "));
  EXPECT_EQ(dir.read("WIDE.D"), "BEGIN ~WIDE~\n");
}

TEST(DialogueFiles, EveryDialogueLoadsBeforeAnyIsWritten) {
  temp_dir dir;
  dialogue_game().build(dir.path());
  dir.write("GREETER.D", "old text");
  // The order of the arguments matters. Dialogues are taken from last to first, so GREETER loads
  // well before NOPE fails. The old text surviving then proves that writing waits until loading is
  // done.
  const run_result r = run_tavik(dir.path(), {"NOPE.DLG", "GREETER.DLG"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("[GREETER.DLG] loaded\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr("ERROR: problem handling [NOPE]: Failure(\"resource NOPE.DLG not found\")\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"resource NOPE.DLG not found\")\n"));
  EXPECT_EQ(dir.read("GREETER.D"), "old text");
}

TEST(DialogueFiles, UnwritableOutputIsReportedAndEndsTheRun) {
  temp_dir dir;
  dialogue_game().build(dir.path());
  // GUARD is written first, being the last argument. Its failure ends the run, so no message names
  // GREETER's D file, and the missing folder is not created.
  const run_result r = run_tavik(dir.path(), {"--out", "missing", "GREETER.DLG", "GUARD.DLG"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem creating [missing/GUARD.D] from [GUARD.DLG]: "
                               "Sys_error(\"missing/GUARD.D: No such file or directory\")\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("GREETER.D]")));
  EXPECT_FALSE(dir.exists("missing"));
}

TEST(DialogueFiles, DoutNameNeedsAnExtension) {
  temp_dir dir;
  dialogue_game().build(dir.path());
  dir.write("sub/keep", "");
  // The name is joined to the output folder before the check: "sub/plain" has no dot anywhere and
  // is refused.
  const run_result r = run_tavik(dir.path(), {"--out", "sub", "GREETER.DLG", "--dout", "plain"});
  EXPECT_THAT(
      r.out,
      HasSubstr("ERROR: problem handling [GREETER]: Failure(\"no extension in [sub/plain]\")\n"));
  EXPECT_FALSE(dir.exists("sub/plain"));
}

// "./plain" has a "." (in its directory part): the D file is written, and
// its TRA file goes beside it rather than to ".TRA".
TEST(DialogueFiles, DotInTheDirectoryOnlyKeepsTheTraBesideTheD) {
  temp_dir dir;
  dialogue_game().build(dir.path());
  const run_result r = run_tavik(dir.path(), {"--trans", "GREETER.DLG", "--dout", "plain"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("[./plain.TRA] created as translation file\n"));
  EXPECT_THAT(r.out, HasSubstr("[./plain] created from [GREETER.DLG]\n"));
  // GREETER is alone in this run, so its first text is @1; after GUARD it would be @4.
  EXPECT_THAT(dir.read("plain"), HasSubstr("SAY @1 /* ~Well met, traveller.~ [GREET01] #1 */"));
  EXPECT_THAT(dir.read("plain.TRA"), HasSubstr("@1   = ~Well met, traveller.~ [GREET01]\n"));
  EXPECT_FALSE(dir.exists(".TRA"));
}

}  // namespace
}  // namespace tavik::testing
