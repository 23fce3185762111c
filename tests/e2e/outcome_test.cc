// What a run tells its caller end to end: the exit status of each kind of
// failure, a failed run that leaves the game folder exactly as it was, the
// temporary files of an interrupted run removed, the warnings of work that
// was not saved, and the path forms of --biff and --biff-get.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/game_builder.h"
#include "support/script_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A dialogue with one new string (#3 in the game below).
constexpr const char* kNewDialogue =
    "BEGIN ~NEW~\nIF ~~ THEN BEGIN a SAY ~A new line~ IF ~~ THEN EXIT END\n";

// Gives each test its own temporary folder with a small game, good and bad source files and an
// output folder `o`. A test adds what else it needs through `dir`, starts the program with `run`,
// then checks the exit status, the report and the files left behind.
class Outcome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three strings take numbers 0 to 2, so the first new one becomes #3 and `--string 99` finds
    // nothing.
    plan.strings({"zero", "one", "two"});
    // As many entries as the first table, so a run that saves both must leave them equally long.
    plan.dialogf = std::vector<tlk::tlk_entry>{tlk_text("f0"), tlk_text("f1"), tlk_text("f2")};
    add_script_tables(plan, false);
    plan.add("SWORD", "ITM", "sword bytes");
    plan.build(dir.path());
    dir.write("new.d", kNewDialogue);
    dir.write("bad.baf", "IF\n  Nope()\nTHEN END\n");
    dir.write("bad.bcs", "SC CR CO TR 1");
    // Makes the folder exist: the tests pass it to `--out`, and a missing output folder is an
    // error of its own.
    dir.write("o/.keep", "");
  }
  // Takes the arguments by value because it puts the game option in front of them; a parameterized
  // case keeps its own list unchanged.
  run_result run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--game", "."});
    return run_tavik(dir.path(), args);
  }
  temp_dir dir;
  game_spec plan;
};

// ---- Exit status ---------------------------------------------------------------------

struct status_case {
  // Becomes the end of the test's name, so it must be unique in its suite and hold just letters,
  // digits and underscores.
  std::string label;
  std::vector<std::string> args;
  int status;
};

class ExitStatus : public Outcome, public ::testing::WithParamInterface<status_case> {};

TEST_P(ExitStatus, SaysWhetherEverythingAskedForWasDone) {
  const run_result r = run(GetParam().args);
  EXPECT_EQ(r.exit_code, GetParam().status) << r.out << r.err;
}

// Status 0 covers runs with warnings, 1 work that was asked for and not done, 2 an option value
// that cannot be read. The two failing `--string` cases show the border: 99 is a number without an
// entry and gives 1, while `abc` is not a number and gives 2.
INSTANTIATE_TEST_SUITE_P(
    Outcome, ExitStatus,
    ::testing::Values(
        status_case{"CleanRun", {"--string", "0", "--biff-get", "SWORD.ITM", "--out", "o"}, 0},
        status_case{"OnlyWarnings", {"--out", "o", "new.d", "missing.tra"}, 0},
        status_case{"TopLevelError", {"--textout", "no/dir/x.txt"}, 1},
        status_case{"BafDidNotCompile", {"--out", "o", "bad.baf"}, 1},
        status_case{"BcsDidNotDecompile", {"--out", "o", "bad.bcs"}, 1},
        status_case{"DlgDidNotDecompile", {"--out", "o", "NOSUCH.DLG"}, 1},
        status_case{"BiffGetNameNotProduced", {"--out", "o", "--biff-get", "NOSUCH.ITM"}, 1},
        status_case{"StringNumberNotProduced", {"--string", "99"}, 1},
        status_case{"BadPattern", {"--strfind", "[x"}, 1},
        status_case{"TableNotWritten", {"--strapp", "x", "--tlkout", "no/dir/dialog.tlk"}, 1},
        status_case{"UnknownFileArgument", {"x.txt"}, 1},
        status_case{"OptionError", {"--string", "abc"}, 2}, status_case{"Help", {"--help"}, 0}),
    [](const auto& p) { return p.param.label; });

// ---- A failed run writes nothing -------------------------------------------------------

struct failed_run_case {
  std::string label;
  std::vector<std::string> args;
  std::string error;  // a fragment of the report
};

class FailedRun : public Outcome, public ::testing::WithParamInterface<failed_run_case> {};

// The dialogue would name string #3, which the table that failed was to hold.
TEST_P(FailedRun, LeavesTheGameFolderAsItWas) {
  // Taken after SetUp, so the comparison covers the game and the source files. Contents are
  // compared as well as names, which also catches a file rewritten in place.
  const auto before = dir.snapshot();
  const run_result r = run(GetParam().args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr(GetParam().error));
  EXPECT_EQ(dir.snapshot(), before);
}

// The runs fail at different points: at a table whose folder is missing, at a backup whose folder
// is missing, and at a script that follows a good dialogue. In the last one the dialogue and table
// paths are usable, yet neither may be left changed.
INSTANTIATE_TEST_SUITE_P(
    Outcome, FailedRun,
    ::testing::Values(
        failed_run_case{"TableInMissingFolder",
                        {"--out", "override", "new.d", "--tlkout", "nodir/dialog.tlk"},
                        "\nERROR: Sys_error(\"nodir/dialog.tlk: No such file or directory\")\n"},
        failed_run_case{"BackupInMissingFolder",
                        {"--backup", "nobackup", "--out", "override", "new.d", "--tlkout",
                         "dialog.tlk", "--ftlkout", "dialogf.tlk"},
                        "nobackup/dialog"},
        failed_run_case{"ScriptAfterTheDialogueFails",
                        {"--out", "override", "new.d", "bad.bcs", "--tlkout", "dialog.tlk"},
                        "ERROR: problem loading [bad.bcs]"}),
    [](const auto& p) { return p.param.label; });

TEST_F(Outcome, SuccessfulRunWritesTablesAndDialogue) {
  const run_result r =
      run({"--out", "override", "new.d", "--tlkout", "dialog.tlk", "--ftlkout", "dialogf.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.exists("override/NEW.DLG"));
  // Three old strings and the one from `new.d` make 4 entries, in both tables.
  EXPECT_EQ(tlk::load_tlk("dialog.tlk", dir.read("dialog.tlk")).size(), 4u);
  EXPECT_EQ(tlk::load_tlk("dialogf.tlk", dir.read("dialogf.tlk")).size(), 4u);
  EXPECT_THAT(r.out, Not(HasSubstr("WARNING")));
}

// Temporary files that a killed run left behind go with the next run that
// writes into their folder; other hidden files stay.
TEST_F(Outcome, LeftoverTemporaryFilesAreRemoved) {
  dir.write("override/.NEW.DLG.tavik-a1B2c3", "half a dialogue");
  dir.write("override/.hidden", "mine");
  dir.write("elsewhere/.X.DLG.tavik-a1B2c3", "not written into");
  const run_result r = run({"--out", "override", "new.d", "--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(dir.exists("override/.NEW.DLG.tavik-a1B2c3"));
  EXPECT_THAT(r.out, HasSubstr("[override/.NEW.DLG.tavik-a1B2c3] removed: left over from an "
                               "interrupted write\n"));
  EXPECT_EQ(dir.read("override/.hidden"), "mine");
  EXPECT_TRUE(dir.exists("elsewhere/.X.DLG.tavik-a1B2c3"));
  // Looks for the run's own temporary files too, not just the planted one. It is limited to
  // `override/` because the leftover in `elsewhere/` has to stay.
  for (const auto& [name, bytes] : dir.snapshot())
    EXPECT_FALSE(name.starts_with("override/") && name.find(".tavik-") != std::string::npos)
        << name << ": a temporary file stayed";
}

// ---- Warnings ------------------------------------------------------------------------

TEST_F(Outcome, NewStringsWithoutTlkoutAreAWarning) {
  dir.write("two.d",
            "BEGIN ~TWO~\nIF ~~ THEN BEGIN a SAY ~First~ IF ~~ THEN REPLY ~Second~ EXIT END\n");
  const run_result r = run({"--out", "o", "two.d"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("WARNING: 2 new strings are not saved: give --tlkout (and "
                               "--ftlkout) to write them\n"));
  // The run before saved no table, so this one starts from three strings again and counts 1, which
  // takes the singular wording.
  const run_result one = run({"--out", "o", "new.d"});
  EXPECT_THAT(one.out, HasSubstr("WARNING: 1 new string is not saved: give --tlkout (and "
                                 "--ftlkout) to write it\n"));
  dir.write("old.d", "BEGIN ~OLD~\nIF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n");
  const run_result none = run({"--out", "o", "old.d"});  // no new string
  EXPECT_THAT(none.out, Not(HasSubstr("WARNING")));
}

// `--strapp` and `new.d` add one string each to the three existing ones, as entries 3 and 4. The
// first table is saved with them and the second is not, hence the range 3..4.
TEST_F(Outcome, FemaleTableNotWrittenIsAWarning) {
  const run_result r = run({"--out", "o", "new.d", "--strapp", "more", "--tlkout", "dialog.tlk"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("WARNING: DIALOGF.TLK is not saved and now lacks entries 3..4: "
                               "give --ftlkout to write them\n"));
}

TEST_F(Outcome, MissingTraFileIsAWarningAndAnEmptyOneIsNot) {
  dir.write("empty.tra", "");
  const run_result r = run({"missing.tra", "empty.tra"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("WARNING: [missing.tra] not found\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("[empty.tra]")));
}

TEST_F(Outcome, BadPatternIsReportedForEveryPatternOption) {
  // The C++ literal stands for the pattern `a\(b`, in which `\(` opens a group that is never
  // closed.
  const run_result find = run({"--strfind", "a\\(b"});
  EXPECT_THAT(find.out, HasSubstr("ERROR: bad regular expression [a\\(b]: unmatched \\(\n"));
  const run_result search = run({"--biff-type", "ITM", "--biff-str", "[x"});
  EXPECT_THAT(search.out, HasSubstr("ERROR: bad regular expression [[x]: unmatched [\n"));
  EXPECT_EQ(search.exit_code, 1);
}

// The output folder is checked before the names are handled: SWORD.ITM is in the game, yet the
// report must not mention it.
TEST_F(Outcome, BiffGetIntoMissingFolderIsOneError) {
  const run_result r = run({"--out", "nope", "--biff-get-rest", "SWORD.ITM", "BOW.ITM"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"the output directory [nope] does not "
                               "exist\")\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("[SWORD.ITM]")));
}

// ---- Path forms ------------------------------------------------------------------------

TEST_F(Outcome, BiffTakesSlashesAndAnyCase) {
  dir.write("o1/.keep", "");
  const run_result windows = run({"--textout", "w.txt", "--biff", "data\\DEFAULT.bif"});
  const run_result linux = run({"--textout", "l.txt", "--biff", "data/default.BIF"});
  // Checks for real content first, as the comparison below would also hold for two empty files.
  EXPECT_THAT(dir.read("w.txt"), HasSubstr("contains    SWORD.ITM at index 0\n"));
  EXPECT_EQ(dir.read("l.txt"), dir.read("w.txt"));
}

TEST_F(Outcome, BiffGetPathsAreKeptBelowOut) {
  dir.write("mymod/foo.itm", "explicit path");
  // Asked for as `SUB/BAR.ITM`, which does not exist at the top of the game folder, so it has to
  // be found below `override`.
  dir.write("override/SUB/BAR.ITM", "under the search path");
  const run_result r = run({"--out", "o", "--biff-get-rest", "./mymod/foo.itm", "SUB/BAR.ITM"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.read("o/mymod/foo.itm"), "explicit path");
  EXPECT_EQ(dir.read("o/SUB/BAR.ITM"), "under the search path");
  EXPECT_THAT(r.out, HasSubstr("[o/SUB/BAR.ITM] 21 bytes, created from "));
}

// Seen from `o/in`, both `../secret.itm` and `a/../../secret.itm` lead to `o/secret.itm`, which is
// why that path is checked at the end. The third name is an absolute path.
TEST_F(Outcome, BiffGetRefusesNamesThatLeaveOut) {
  dir.write("secret.itm", "x");
  // `o/in` must exist, or the missing output folder would be reported instead.
  dir.write("o/in/.keep", "");
  for (const std::string name : {"../secret.itm", "a/../../secret.itm", "/tmp/secret.itm"}) {
    const run_result r = run({"--out", "o/in", "--biff-get", name});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_THAT(r.out, HasSubstr("would be written outside the output directory")) << name;
  }
  EXPECT_FALSE(dir.exists("o/secret.itm"));
}

}  // namespace
}  // namespace tavik::testing
