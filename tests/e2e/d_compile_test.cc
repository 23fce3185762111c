// D files compiled end to end: new and existing dialogues written into
// --out with their exact bytes, new strings appended to the written
// DIALOG.TLK, translations from TRA files, --strapp and --testtrans, and
// bad D files that leave every game file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "core/log.h"
#include "resources/tlk.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/script_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The table holds numbers 0 to 2, so the first string that a compile adds becomes number 3. The
// numbers expected in the dialogues below follow from this.
std::vector<tlk::tlk_entry> base_strings() {
  return {tlk_text("zero"), tlk_text("one"), tlk_text("two")};
}

// OLD.DLG: one state saying #1 with one EXIT transition, in override/.
game_spec compile_game() {
  game_spec g;
  g.dialog = base_strings();
  add_script_tables(g, false);  // the scripts in D texts are checked against them
  g.add_override(
      "OLD", "DLG",
      dlg_image({.states = {{.say = 1, .first = 0, .count = 1}}, .transitions = {{.flags = 8}}}));
  return g;
}

// Parses the table back from disk, so the tests see what was really saved and not what the program
// held in memory.
tlk::tlk_table written_tlk(const temp_dir& dir) {
  return tlk::load_tlk("dialog.tlk", dir.read("dialog.tlk"));
}

// Covers the ways a text can be given: a new literal, used twice; ~one~, which equals entry 1; the
// translation @1; and the direct number #2. Its transitions go to a label, to a state of another
// dialogue and to EXIT. The APPEND adds a state to the existing OLD and reaches its first state by
// number. A raw string keeps the quotes of the script action readable.
const char* kNewDialogue = R"(BEGIN ~new~
IF ~True()~ THEN BEGIN start SAY ~Hello~
  IF ~~ THEN REPLY ~one~ GOTO next
  IF ~~ THEN REPLY @1 EXTERN ~OLD~ 0
END
IF ~~ THEN BEGIN next SAY #2
  IF ~~ THEN DO ~SetGlobal("x","GLOBAL",1)~ EXIT
END
APPEND OLD
  IF ~~ THEN BEGIN added SAY ~Hello~ IF ~~ THEN GOTO 0 END
END
)";

// The expected images follow from the text step by step. @1 becomes string 3 and ~Hello~ string 4.
// The label next is state 1 of NEW, whose one transition comes after the two of state 0, hence
// first = 2. In the transition flags 1 goes with a reply, 4 with an action and 8 with EXIT, so DO
// followed by EXIT gives 4 | 8.
TEST(DCompile, WritesDialoguesAndNewStrings) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("new.d", kNewDialogue);
  dir.write("new.tra", "@1 = ~Translated~\n");
  const auto r = run_tavik(dir.path(), {"--game", ".", "--out", "override", "new.tra", "new.d",
                                        "--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_THAT(r.out, HasSubstr("[new.tra] has 1 translation strings\n"));
  // @1 is resolved while the D file is parsed, so its text is numbered
  // before the literals that the compiler resolves afterwards.
  EXPECT_EQ(dir.read("override/NEW.DLG"),
            dlg_image({.states = {{.say = 4, .first = 0, .count = 2, .trigger = 0},
                                  {.say = 2, .first = 2, .count = 1}},
                       .transitions = {{.flags = 1, .reply = 1, .next = "NEW", .next_state = 1},
                                       {.flags = 1, .reply = 3, .next = "OLD", .next_state = 0},
                                       {.flags = 4 | 8, .action = 0}},
                       .state_triggers = {"True()"},
                       .actions = {"SetGlobal(\"x\",\"GLOBAL\",1)"}}));
  // The state already in OLD keeps its place and its transition. The appended one becomes state 1
  // with transition 1, and its GOTO 0 is stored as a jump to state 0 of OLD itself.
  EXPECT_EQ(
      dir.read("override/OLD.DLG"),
      dlg_image({.states = {{.say = 1, .first = 0, .count = 1}, {.say = 4, .first = 1, .count = 1}},
                 .transitions = {{.flags = 8}, {.flags = 0, .next = "OLD"}}}));
  const auto tlk = written_tlk(dir);
  // Three old strings and two new ones: ~Hello~ is said in both dialogues but stored once.
  ASSERT_EQ(tlk.size(), 5u);
  EXPECT_EQ(tlk.text(3), "Translated");
  EXPECT_EQ(tlk.text(4), "Hello");
  EXPECT_EQ(tlk[4].flags, 7);
}

TEST(DCompile, TwoDFilesCompileInOnePass) {
  temp_dir dir;
  compile_game().build(dir.path());
  // b.d is parsed first (D files are taken in reverse order) but the
  // forward reference from a.d's dialogue into B resolves either way.
  dir.write("a.d", "BEGIN A IF ~~ THEN BEGIN x SAY #1 IF ~~ THEN EXTERN B y END\n");
  dir.write("b.d", "BEGIN B IF ~~ THEN BEGIN y SAY #2 IF ~~ THEN EXTERN A x END\n");
  // The two dialogues refer to each other, so both D files have to be given to the same run.
  const auto r = run_tavik(dir.path(), {"--game", ".", "--out", "override", "a.d", "b.d"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("override/A.DLG"),
            dlg_image({.states = {{.say = 1, .first = 0, .count = 1}},
                       .transitions = {{.flags = 0, .next = "B", .next_state = 0}}}));
  // The order of the messages shows that b.d was parsed first although it was named last.
  EXPECT_LT(r.out.find("[b.d] parsed"), r.out.find("[a.d] parsed"));
}

// One D file that must fail. The messages are fragments that have to occur in the given order,
// since the order shows the cause before the steps that gave up because of it.
struct bad_d_case {
  std::string label;
  std::string d_text;
  std::vector<std::string> messages;  // in this order in the output
};

class BadD : public ::testing::TestWithParam<bad_d_case> {};

TEST_P(BadD, ReportsAndChangesNothing) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("bad.d", GetParam().d_text);
  // Taken after bad.d is written, so that the input file itself does not count as a change.
  const auto before = dir.snapshot();
  // Both --out and --tlkout are given, so the run would write dialogues and a string table if the
  // failure did not stop it.
  const auto r = run_tavik(dir.path(),
                           {"--game", ".", "--out", "override", "bad.d", "--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.exit_code, 1);
  // The position moves past each match, so a message found just before an earlier one does not
  // count. When one is missing the position stays, and the remaining messages are still looked
  // for.
  std::size_t at = 0;
  for (const auto& m : GetParam().messages) {
    const auto found = r.out.find(m, at);
    EXPECT_NE(found, std::string::npos) << "missing in order: " << m << "\n" << r.out;
    if (found != std::string::npos)
      at = found + m.size();
  }
  // Most of the cases contain a new text, so this also shows that no string from a failed compile
  // ends up in dialog.tlk.
  EXPECT_EQ(dir.snapshot(), before);
}

// The cases fail at different stages: parsing, building the dialogues, resolving labels and
// saving. In UnresolvableLabel the known labels are "0 x" because the old state of OLD is known by
// its number and the appended one by its name. In the COPY_TRANS A x case, dialogue B is correct
// but must not be written either, as one bad dialogue stops them all.
INSTANTIATE_TEST_SUITE_P(
    DCompile, BadD,
    ::testing::Values(
        bad_d_case{"UnresolvableLabel",
                   "APPEND OLD IF ~~ THEN BEGIN x SAY ~new~ IF ~~ THEN GOTO nowhere END END\n",
                   {"ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [OLD]\n"
                    "Known labels: 0 x\n",
                    "ERROR: Cannot postprocess OLD\n",
                    "ERROR: problem processing D files: Failure(\"cannot resolve label\")\n",
                    "\nERROR: Failure(\"cannot resolve label\")\n"}},
        bad_d_case{"DuplicateLabel",
                   "BEGIN A IF ~~ THEN BEGIN x SAY ~new~ IF ~~ THEN GOTO x END\n"
                   "IF ~~ THEN BEGIN x SAY #1 IF ~~ THEN EXIT END\n",
                   {"ERROR: internal label [x] appears 2 times in processed DLG [A]\n",
                    "ERROR: problem processing D files: Failure(\"cannot resolve label\")\n"}},
        bad_d_case{
            "MissingTranslation",
            "BEGIN A IF ~~ THEN BEGIN x SAY @5 IF ~~ THEN EXIT END\n",
            {"ERROR: No translation provided for @5\n", "ERROR: parsing [bad.d]: ", "\nERROR: "}},
        bad_d_case{"SecondBegin",
                   "BEGIN A IF ~~ THEN BEGIN x SAY ~new~ IF ~~ THEN EXIT END\n"
                   "BEGIN A IF ~~ THEN BEGIN y SAY #1 IF ~~ THEN EXIT END\n",
                   {"BEGIN A when A is already loaded/created\n"
                    "(you should say BEGIN A exactly once and before APPEND A, etc.)\n",
                    "ERROR: problem processing D files: Failure(\"invalid D file\")\n"}},
        bad_d_case{"CopyTransToMissingState",
                   "BEGIN A IF ~~ THEN BEGIN x SAY ~new~ COPY_TRANS OLD 7 END\n",
                   {"ERROR: Cannot process COPY_TRANS\n",
                    "ERROR: problem processing D files: Failure(\"COPY_TRANS state 7 of [OLD] "
                    "out of range 0-1\")\n"}},
        bad_d_case{
            "CopyTransOfPlaceholderCannotBeSaved",
            // A state that copies itself copies its own placeholder,
            // which no pass expands: caught before any file is written.
            "BEGIN B IF ~~ THEN BEGIN y SAY ~other~ IF ~~ THEN EXIT END\n"
            "BEGIN A IF ~~ THEN BEGIN x SAY ~new~ COPY_TRANS A x END\n",
            {"ERROR: problem saving [override/A.DLG]: Failure(\"unresolved COPY_TRANS\")\n"}}),
    [](const auto& p) { return p.param.label; });

// "brand new" is in no entry and becomes number 3. "one" equals entry 1 and adds nothing, so the
// table grows from three strings to four and not to five.
TEST(DCompile, StrappReusesOrAddsStrings) {
  temp_dir dir;
  compile_game().build(dir.path());
  const auto r = run_tavik(dir.path(), {"--game", ".", "--strapp", "brand new", "--strapp", "one",
                                        "--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.exit_code, 0);
  const auto tlk = written_tlk(dir);
  ASSERT_EQ(tlk.size(), 4u);
  EXPECT_EQ(tlk.text(3), "brand new");
}

// "two" is already entry 2. With no new string the table is unchanged, and --tlkout then leaves
// the folder exactly as it was.
TEST(DCompile, StrappWithoutNewStringWritesNothing) {
  temp_dir dir;
  compile_game().build(dir.path());
  const auto before = dir.snapshot();
  const auto r =
      run_tavik(dir.path(), {"--game", ".", "--strapp", "two", "--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(DCompile, TestTransListsTranslationsAlreadyInTheTable) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("t.tra", "@3 = ~two~\n@1 = ~not there~\n@2 = #0\n@3 = ~one~\n");
  dir.write("empty.tra", "");
  const auto r = run_tavik(dir.path(), {"--game", ".", "--testtrans", "empty.tra", "t.tra"});
  ASSERT_EQ(r.exit_code, 0);
  // All four lines of the file are counted, though @3 is bound twice. The later ~one~ wins, so @3
  // is #1 and not #2. @1 is not listed because its text is not in the table, and the list is
  // ordered by translation number.
  EXPECT_THAT(r.out, HasSubstr("[t.tra] has 4 translation strings\n@2 is #0\n@3 is #1\n"));
  // A file without any translations is passed over without a message.
  EXPECT_THAT(r.out, Not(HasSubstr("empty.tra")));
}

// @2 leads to @1, and both end at the one new string ~Hello~, number 3, which therefore serves as
// the state text and as the reply.
TEST(DCompile, TranslationMayReferToAnEntryOfItsOwnFile) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("t.tra", "@1 = ~Hello~\n@2 = @1\n@3 = @9\n");
  dir.write("t.d", "BEGIN T IF ~~ THEN BEGIN x SAY @2 IF ~~ THEN REPLY @1 EXIT END\n");
  const auto r = run_tavik(dir.path(), {"--game", ".", "--out", "override", "t.tra", "t.d"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_EQ(dir.read("override/T.DLG"), dlg_image({.states = {{.say = 3, .first = 0, .count = 1}},
                                                   .transitions = {{.flags = 1 | 8, .reply = 3}}}));

  // @3 refers to @9, which nothing binds: it fails where it is used.
  dir.write("u.d", "BEGIN U IF ~~ THEN BEGIN x SAY @3 IF ~~ THEN EXIT END\n");
  // The same t.tra loaded without trouble in the first run, so an unbound target counts as an
  // error only when a dialogue uses it.
  const auto failed = run_tavik(dir.path(), {"--game", ".", "--out", "override", "t.tra", "u.d"});
  EXPECT_THAT(failed.out, HasSubstr("ERROR: No translation provided for @9\n"));
  // The dialogue that failed must not be written, not even in part.
  EXPECT_FALSE(dir.exists("override/U.DLG"));
}

// The form !2 overwrites entry 2 itself instead of adding a string. @1 then stands for number 2,
// which is what the state says, and the table keeps its three entries.
TEST(DCompile, ForcedStringChangesTheTable) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("f.tra", "@1 = !2 ~forced two~\n");
  dir.write("f.d", "BEGIN F IF ~~ THEN BEGIN x SAY @1 IF ~~ THEN EXIT END\n");
  const auto r = run_tavik(
      dir.path(), {"--game", ".", "--out", "override", "f.tra", "f.d", "--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  const auto tlk = written_tlk(dir);
  ASSERT_EQ(tlk.size(), 3u);
  EXPECT_EQ(tlk.text(2), "forced two");
  EXPECT_EQ(dir.read("override/F.DLG"), dlg_image({.states = {{.say = 2, .first = 0, .count = 1}},
                                                   .transitions = {{.flags = 8}}}));
}

// 3 is the first number past the end of the table. No D file is given, so the failure comes from
// loading the translations and does not wait for @1 to be used.
TEST(DCompile, ForcedStringOutsideTheTableFails) {
  temp_dir dir;
  compile_game().build(dir.path());
  dir.write("f.tra", "@1 = !3 ~past the end~\n");
  const auto before = dir.snapshot();
  const auto r = run_tavik(dir.path(), {"--game", ".", "f.tra", "--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("cannot set string #3: not an entry of the string table (0-2)"));
  EXPECT_EQ(dir.snapshot(), before);
}

// A run without a log reads no clock; one with a log must still time its
// steps, down to the lookups of the @N texts made while the D file is parsed.
TEST(DCompile, LoggedCompileTimesItsSteps) {
  temp_dir dir;
  compile_game().build(dir.path());
  std::string tra, d = "BEGIN L\n";
  // Each of the 2000 states uses a translation of its own with a text of its own, so the lookups
  // add up to a time that the report can show as more than zero.
  for (int i = 0; i < 2000; ++i) {
    tra += util::format("@%d = ~line %d~\n", i, i);
    d += util::format("IF ~~ THEN BEGIN s%d SAY @%d IF ~~ THEN EXIT END\n", i, i);
  }
  dir.write("l.tra", tra);
  dir.write("l.d", d);
  const auto r = run_tavik(
      dir.path(), {"--game", ".", "--log", "run.log", "--out", "override", "l.tra", "l.d"});
  ASSERT_EQ(r.exit_code, 0);
  const std::string log = dir.read("run.log");
  const auto report = log.find("\n\t\tTavik Timings\nTOTAL ");
  // A fatal check, because the position is used below to cut the log and to point into it.
  ASSERT_NE(report, std::string::npos);
  // Searching from the report onwards makes sure that the step is listed among the timings and not
  // just mentioned earlier in the log.
  EXPECT_THAT(log.substr(report), HasSubstr("\n    find local string "));
  double total = 0;
  // White space in a scanf format matches any amount of it, so the padding after TOTAL does not
  // matter. The result 1 means that the number was read.
  ASSERT_EQ(std::sscanf(log.c_str() + report, "\n\t\tTavik Timings\nTOTAL %lf s", &total), 1);
  EXPECT_GT(total, 0.0);
}

}  // namespace
}  // namespace tavik::testing
