// The command line end to end: option errors and exit codes, the usage and
// its paging, file-argument dispatch, the log and its timing report, and the
// top-level error report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// The opening of the usage exactly as printed, tabs and version line included. The tests use it to
// recognise the usage on whichever stream it is expected, so a change to the first option or the
// heading has to be made here too.
constexpr const char* kUsageStart =
    "\t\tTavik (version 105: \"multi-compile\")\n\nusage: Tavik [options] "
    "BAF,BCS,D,DLG,TRA,TP,TP2-files\n\nGeneral Input Options:\n\n"
    "  --game X\tset main game directory to X\n";
// The tail of the option list and the start of the exit status text. It must appear in one piece,
// so a paging prompt among these options would break the match.
constexpr const char* kUsageEnd =
    "  --autolog \tlog output and details to TSETUP.DEBUG\n\nHelp Options:\n\n"
    "  -help\t\tdisplay this list of options\n  --help\tdisplay this list of options\n"
    "  --version\tprint \"tavik 105\" and exit\n\nExit status: 0 when everything asked for was "
    "done (warnings do not count);\n";
// The prompt between two pages of the usage, with its line breaks, so that its exact length can be
// used in the size comparison.
constexpr const char* kPause = "\n\t\tPress Enter For More Options\n";

// Counts matches that may overlap, as the search goes on one character after each hit: "aa" occurs
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The usage that help asks for goes to standard output, after the line
// that announces the program.
TEST(Cli, HelpPrintsOnlyTheUsage) {
  temp_dir dir;
  // The announcement shows the program under the path it was started with, so the expected text is
  // built from tavik_binary().
  const std::string announce = "[" + tavik_binary() + "] Tavik version 105\n";
  for (const char* help : {"--help", "-help"}) {
    // The folder is empty and holds no game, hence --nogame.
    const run_result r = run_tavik(dir.path(), {"--nogame", help});
    EXPECT_EQ(r.exit_code, 0) << help;
    // Help that was asked for is no error, so standard error stays empty. The option error tests
    // expect the same usage there instead.
    EXPECT_EQ(r.err, "") << help;
    EXPECT_THAT(r.out, StartsWith(announce + kUsageStart)) << help;
    EXPECT_THAT(r.out, HasSubstr(kUsageEnd)) << help;
    // This is the last line of the usage, so nothing may be printed after it.
    EXPECT_THAT(r.out, EndsWith("2 for an option error.\n")) << help;
    EXPECT_THAT(r.out, HasSubstr("  --nofrom \tdo not emit .D \"// from:\" comments\n"));
    EXPECT_THAT(r.out, HasSubstr("  \nComparison Options:\n\n  --cmp-from X\t"));
  }
}

TEST(Cli, VersionPrintsTheVersionNumber) {
  temp_dir dir;
  // As the sole argument, --version prints its line with no announcement before it, which the
  // exact comparison checks.
  const run_result alone = run_tavik(dir.path(), {"--version"});
  EXPECT_EQ(alone.exit_code, 0);
  EXPECT_EQ(alone.out, "tavik 105\n");
  EXPECT_EQ(alone.err, "");
  // After other options it stops the parse like --help does.
  const run_result later = run_tavik(dir.path(), {"--nogame", "--version", "--string", "0"});
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_THAT(later.out, EndsWith("] Tavik version 105\ntavik 105\n"));
}

// Every case must give exit code 2 and, on standard error, its own message followed directly by
// the usage. The cases also fix some finer points: -h is not short for -help, option names are
// case-sensitive, and a plus sign is not accepted in an integer.
TEST(Cli, OptionErrorsExitWithTwo) {
  temp_dir dir;
  const std::string p = tavik_binary();
  struct error_case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<error_case> cases = {
      {{"-h"}, p + ": unknown option `-h'.\n"},
      {{"--string", "abc"}, p + ": wrong argument `abc'; option `--string' expects an integer.\n"},
      {{"--string", "+5"}, p + ": wrong argument `+5'; option `--string' expects an integer.\n"},
      {{"--game"}, p + ": option `--game' needs an argument.\n"},
      {{"--nogame", "--Game", "x"}, p + ": unknown option `--Game'.\n"},
  };
  for (const auto& c : cases) {
    const run_result r = run_tavik(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 2) << c.first_line;
    // The message is cut off by its length and compared exactly; the next check then looks at what
    // follows it.
    EXPECT_EQ(r.err.substr(0, c.first_line.size()), c.first_line);
    EXPECT_THAT(r.err.substr(c.first_line.size()), StartsWith(kUsageStart)) << c.first_line;
  }
}

// The accepted forms are hexadecimal, octal and binary prefixes in either case of letter,
// underscores between digits, and a minus sign. 0x1F is 31, 0o17 is 15 and 0B101 is 5. The test
// checks that they are accepted and not which value is read.
TEST(Cli, IntegerArgumentsTakeEveryBase) {
  temp_dir dir;
  for (const char* n : {"0x1F", "0o17", "0B101", "1_000", "-12"}) {
    const run_result r = run_tavik(dir.path(), {"--nogame", "--automate-min", n});
    EXPECT_EQ(r.exit_code, 0) << n << r.err;
  }
}

TEST(Cli, UnknownFileArgumentExitsWithOne) {
  temp_dir dir;
  // The order matters: if --bad-option were examined, the run would end with 2, the code for
  // option errors, instead of 1.
  const run_result r = run_tavik(dir.path(), {"--nogame", "foo.txt", "--bad-option"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("Unknown argument: [foo.txt]\n\n"));
  EXPECT_THAT(r.err, StartsWith(kUsageStart));  // stops at once: --bad-option never examined
}

TEST(Cli, UsagePagesUnlessTermIsXterm) {
  temp_dir dir;
  const run_result plain = run_tavik(dir.path(), {"--help"}, with_env({{"TERM", "vt100"}}));
  EXPECT_EQ(plain.exit_code, 0);
  // 55 table entries: a page of 10, then pages of 11.
  EXPECT_EQ(count(plain.out, kPause), 5);
  const auto first_pause = plain.out.find(kPause);
  // Entries are the lines that start with two spaces, so counting those before the first pause
  // gives the length of the first page.
  EXPECT_EQ(count(plain.out.substr(0, first_pause), "\n  "), 10);
  EXPECT_THAT(plain.out.substr(first_pause + std::string(kPause).size()),
              StartsWith("  --tlkout X\temit X as new DIALOG.TLK\n"));
  // A TERM that is not set pages like an unknown terminal. The \x01 escape ends at the letter u
  // because that is no hexadecimal digit; a text starting with a letter from a to f would be read
  // as part of the number.
  const run_result unset = run_tavik(dir.path(), {"--help"}, with_env({{"TERM", "\x01unset"}}));
  EXPECT_EQ(count(unset.out, kPause), 5);
  // This run passes no TERM of its own and must not pause. HelpPrintsOnlyTheUsage depends on the
  // same default, since a pause after entry 54 would fall inside kUsageEnd.
  const run_result xterm = run_tavik(dir.path(), {"--help"});
  EXPECT_EQ(count(xterm.out, kPause), 0);
  // Paging may add the five prompts and nothing else, so the two outputs differ by exactly their
  // length.
  EXPECT_EQ(plain.out.size(), xterm.out.size() + 5 * std::string(kPause).size());
}

TEST(Cli, NoArgumentsAsksForACommandLine) {
  temp_dir dir;
  // An empty answer gives nothing to run, so the program ends with 1 after showing the usage on
  // standard error and the prompt on standard output.
  const run_result empty = run_tavik(dir.path(), {}, with_stdin("\n"));
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_THAT(empty.err, StartsWith(kUsageStart));
  EXPECT_THAT(empty.out, EndsWith("\nEnter arguments: "));
  const run_result typed = run_tavik(dir.path(), {}, with_stdin("--string abc\n"));
  EXPECT_EQ(typed.exit_code, 2);  // the typed command line ran, and failed its own way
  EXPECT_THAT(typed.err,
              HasSubstr(": wrong argument `abc'; option `--string' expects an integer."));
}

TEST(Cli, LogHeaderAndTimingReport) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--nogame", "--log", "run.log", "--search", "x"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string log = dir.read("run.log");
  // The header repeats the whole command line, with a space before the program path, so a log
  // shows which run it belongs to.
  EXPECT_THAT(log, StartsWith("Tavik v 105 Log\n\n " + tavik_binary() +
                              " --nogame --log run.log --search x\n"));
  EXPECT_THAT(log, HasSubstr("\n\t\tTavik Timings\nTOTAL                                   "));
  EXPECT_THAT(log, EndsWith(" s\n"));
  // The timing report belongs in the log and must not reach the user's screen.
  EXPECT_THAT(r.out, Not(HasSubstr("Tavik Timings")));
}

// Both files get the same header, which names both --log options. The first log is compared as a
// whole: once the second is open, nothing more may be written to the first, and the timing report
// goes to the second.
TEST(Cli, SecondLogReplacesTheFirst) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--log", "one.log", "--nogame", "--log", "two.log"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string header =
      "Tavik v 105 Log\n\n " + tavik_binary() + " --log one.log --nogame --log two.log\n";
  EXPECT_EQ(dir.read("one.log"), header);
  EXPECT_THAT(dir.read("two.log"), StartsWith(header));
  EXPECT_THAT(dir.read("two.log"), HasSubstr("Tavik Timings"));
}

TEST(Cli, UnopenableLogIsAWarning) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--nogame", "--log", "missing/dir/x.log"});
  // A log that cannot be opened does not stop the run, and as a warning it does not change the
  // exit code. The reason after the colon is not compared.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("WARNING: unable to open log file [missing/dir/x.log]: "));
}

// The output folder does not exist, so opening the text file fails outside any handling of single
// files. The error has to reach both the screen and the log, and the timing report must still be
// written after it.
TEST(Cli, TopLevelFailureIsReportedWithExitCodeOne) {
  temp_dir dir;
  const run_result r =
      run_tavik(dir.path(), {"--nogame", "--log", "run.log", "--textout", "no/such/dir/x.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Sys_error(\"no/such/dir/x.txt: "));
  EXPECT_THAT(dir.read("run.log"), HasSubstr("\nERROR: Sys_error(\"no/such/dir/x.txt: "));
  EXPECT_THAT(dir.read("run.log"), HasSubstr("Tavik Timings"));
}

// Unlike the test above, this one goes on to compare the reason, which is the system's own text
// for a missing path. It uses --textapp, so the appending option is covered too.
TEST(Cli, TextOutputFailureNamesTheReason) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--nogame", "--textapp", "no/such/dir/x.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out,
              HasSubstr("\nERROR: Sys_error(\"no/such/dir/x.txt: No such file or directory\")\n"));
}

// A log that takes nothing (a full disk) fails the run at its first
// message; the failure is still reported, the end of the run still runs,
// and the process exits normally instead of aborting.
TEST(Cli, UnwritableLogEndsTheRunCleanly) {
  temp_dir dir;
  // On Linux /dev/full can be opened, but writes to it fail for lack of space. The run thus gets
  // past opening the log and fails when it writes to it.
  const run_result r = run_tavik(dir.path(), {"--nogame", "--log", "/dev/full", "--string", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The report still has to appear on standard output although the log, its other destination,
  // takes nothing.
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Sys_error("));
  EXPECT_THAT(r.err, HasSubstr("No space left on device"));
}

}  // namespace
}  // namespace tavik::testing
