// The actions that check, print, branch, register commands, make
// directories and change strings, and the ACTION_IF predicates.
#include "installer/action.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/arch.h"
#include "support/install_fixture.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;

// The game made here has strings 0 to 3, with 1 and 3 equal, one item, and two files, one of them
// without content. Tests run short action lists on it and read back the failure text, the screen,
// the log, the registered exit commands and the string table. Three case lists cover the
// predicates, the file checks and the STRING_SET errors. The exit commands sit in a list kept by
// arch and not by the fixture, so tests that expect a registration put the fixture's directory
// path in the command to keep it distinct.
testing::game_spec small_game() {
  testing::game_spec g;
  g.strings({"zero", "Long Sword", "two", "Long Sword"});
  g.add("SW1H01", "ITM", "ITM V1  long sword");
  g.files["mod/readme.txt"] = "Read Me First, please";  // 21 bytes
  g.files["mod/empty.txt"] = "";
  return g;
}

struct predicate_case {
  const char* label;
  const char* predicate;
  bool holds;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const predicate_case& c, std::ostream* os) { *os << c.label; }

// The short-circuit rows put FILE_CONTAINS of a missing file on the right, which would fail the
// run if it were evaluated. FILE_EXISTS and FILE_SIZE accept a missing file: the first is false,
// the second sees 0 bytes. FILE_EXISTS is also false for a file without content.
const predicate_case kPredicates[] = {
    {"FileExists", "FILE_EXISTS ~mod/readme.txt~", true},
    {"FileExistsMissing", "FILE_EXISTS ~mod/none.txt~", false},
    {"FileExistsEmptyCountsAsMissing", "FILE_EXISTS ~mod/empty.txt~", false},
    {"InGame", "FILE_EXISTS_IN_GAME ~sw1h01.itm~", true},
    {"InGameMissing", "FILE_EXISTS_IN_GAME ~NONE.ITM~", false},
    {"FileSize", "FILE_SIZE ~mod/readme.txt~ 21", true},
    {"FileSizeDiffers", "FILE_SIZE ~mod/readme.txt~ 20", false},
    {"FileSizeOfMissingIsZero", "FILE_SIZE ~mod/none.txt~ 0", true},
    {"ContainsIgnoresCase", "FILE_CONTAINS ~mod/readme.txt~ ~read me f~", true},
    {"ContainsRegexp", "FILE_CONTAINS ~mod/readme.txt~ ~^Read.*please$~", true},
    {"ContainsNot", "FILE_CONTAINS ~mod/readme.txt~ ~sword~", false},
    {"Not", "NOT FILE_EXISTS ~mod/none.txt~", true},
    {"AndShortCircuits", "FILE_EXISTS ~mod/none.txt~ AND FILE_CONTAINS ~mod/none.txt~ ~x~", false},
    {"OrShortCircuits", "FILE_EXISTS ~mod/readme.txt~ OR FILE_CONTAINS ~mod/none.txt~ ~x~", true},
    {"OrThenAnd", "FILE_EXISTS ~a~ OR FILE_EXISTS ~mod/readme.txt~ AND NOT FILE_EXISTS ~b~", true},
};

class Predicates : public ::testing::TestWithParam<predicate_case> {};

TEST_P(Predicates, ChooseTheBranch) {
  install_fixture f(small_game());
  const auto r = f.run_actions(std::string("ACTION_IF ") + GetParam().predicate +
                               " THEN BEGIN PRINT ~then~ END ELSE BEGIN PRINT ~else~ END");
  ASSERT_EQ(r.failure, "") << r.printed;
  const bool holds = GetParam().holds;
  // PRINT puts its text on a line of its own, so the line ends keep the match from hitting the
  // same word elsewhere.
  EXPECT_THAT(r.printed, HasSubstr(holds ? "\nthen\n" : "\nelse\n"));
  EXPECT_THAT(r.printed, ::testing::Not(HasSubstr(holds ? "\nelse\n" : "\nthen\n")));
  EXPECT_THAT(f.log_text(),
              HasSubstr(holds ? "IF evaluates to true\n" : "IF evaluates to false\n"));
  // An operand that should have been skipped would show up here as a loading error.
  EXPECT_THAT(r.printed, ::testing::Not(HasSubstr("ERROR")));
}

INSTANTIATE_TEST_SUITE_P(ActionIf, Predicates, ::testing::ValuesIn(kPredicates),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(ActionIf, ContainsOfAMissingFileFails) {
  install_fixture f(small_game());
  // Here nothing short-circuits, so the missing file is loaded and the run fails.
  const auto r =
      f.run_actions("ACTION_IF FILE_CONTAINS ~mod/none.txt~ ~x~ THEN BEGIN PRINT ~then~ END");
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("ERROR: error loading [mod/none.txt]"));
}

TEST(ActionIf, WithoutElseDoesNothing) {
  install_fixture f(small_game());
  // FAIL in the untaken branch would end the run, so reaching PRINT shows that the branch was
  // skipped.
  const auto r = f.run_actions("ACTION_IF FILE_EXISTS ~x~ THEN BEGIN FAIL ~no~ END PRINT ~on~");
  EXPECT_EQ(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("\non\n"));
}

TEST(Messages, FailPrintsAndFails) {
  install_fixture f(small_game());
  // FAIL ends the list, so the third action must not run; the message of FAIL appears both on the
  // screen and in the failure.
  const auto r = f.run_actions("PRINT ~before~ FAIL ~Cannot go on.~ PRINT ~after~");
  EXPECT_EQ(r.failure, "Failure(\"Cannot go on.\")");
  EXPECT_THAT(r.printed, HasSubstr("\nbefore\nFAILURE:\nCannot go on.\n"));
  EXPECT_THAT(r.printed, ::testing::Not(HasSubstr("after")));
}

TEST(Messages, PrintShowsAStringNumberAsItsText) {
  install_fixture f(small_game());
  const auto r = f.run_actions("PRINT #1");
  EXPECT_EQ(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("\n~Long Sword~\n"));
}

struct check_case {
  const char* label;
  const char* action;
  bool fails;
  const char* printed;  // on the screen
  const char* logged;   // in the log
};

void PrintTo(const check_case& c, std::ostream* os) { *os << c.label; }

// Both actions treat mod/empty.txt as absent, so REQUIRE_FILE fails on it and FORBID_FILE passes.
// When a check fails, the message given in the action follows a blank line.
const check_case kChecks[] = {
    {"RequirePresent", "REQUIRE_FILE ~mod/readme.txt~ ~need it~", false,
     "Checking for required files ...\n", "[mod/readme.txt] 21 bytes"},
    {"RequireMissing", "REQUIRE_FILE ~mod/none.txt~ ~You need the readme.~", true,
     "Checking for required files ...\n[mod/none.txt] not found\n\nYou need the readme.\n", ""},
    {"RequireEmpty", "REQUIRE_FILE ~mod/empty.txt~ ~need it~", true, "[mod/empty.txt] not found\n",
     ""},
    {"ForbidPresent", "FORBID_FILE ~mod/readme.txt~ ~Remove the readme.~", true,
     "Checking for forbidden files ...\n[mod/readme.txt] found: 21 bytes\n\nRemove the readme.\n",
     ""},
    {"ForbidMissing", "FORBID_FILE ~mod/none.txt~ ~x~", false, "Checking for forbidden files ...\n",
     "[mod/none.txt] not found (as desired)\n"},
    {"ForbidEmpty", "FORBID_FILE ~mod/empty.txt~ ~x~", false, "",
     "[mod/empty.txt] not found (as desired)\n"},
};

class Checks : public ::testing::TestWithParam<check_case> {};

TEST_P(Checks, PassOrFailWithTheFileName) {
  const check_case& c = GetParam();
  install_fixture f(small_game());
  const auto r = f.run_actions(c.action);
  if (c.fails)
    EXPECT_THAT(r.failure, HasSubstr("Failure(\"mod/"));
  else
    EXPECT_EQ(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr(c.printed));
  EXPECT_THAT(f.log_text(), HasSubstr(c.logged));
}

INSTANTIATE_TEST_SUITE_P(Files, Checks, ::testing::ValuesIn(kChecks),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Mkdir, CreatesDirectoriesWithTheUmaskApplied) {
  install_fixture f(small_game());
  // The umask belongs to the whole process. It is fixed for the run and restored before any
  // assertion can leave the test; 0777 without the bits of 022 is 0755.
  const mode_t old = ::umask(022);
  // The repeated directory and the one whose parent is missing count towards the 3 printed, and
  // neither fails the run. MKDIR does not create the parent, as the last check shows.
  const auto r = f.run_actions("MKDIR ~mod/new~ ~mod/new~ ~none/below~");
  ::umask(old);
  ASSERT_EQ(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("Creating 3 directories\n"));
  struct stat st;
  ASSERT_EQ(::stat("mod/new", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(f.dir().exists("none"));
}

long registrations_of(const std::string& command) {
  const auto& list = arch::exit_commands();
  return std::count(list.begin(), list.end(), command);
}

TEST(ExitCommands, ARepeatedCommandIsRegisteredOnce) {
  install_fixture f(small_game());
  const std::string c = "echo registered-once-" + f.dir().path();
  ASSERT_EQ(f.run_actions("AT_EXIT ~" + c + "~ AT_EXIT ~" + c + "~").failure, "");
  EXPECT_EQ(registrations_of(c), 1);
}

TEST(ExitCommands, KeepTheirSlashesAndNameTheViewer) {
  install_fixture f(small_game());
  const std::string tail = " mod/readme-" + f.dir().path() + ".txt";
  ASSERT_EQ(f.run_actions("AT_EXIT ~view" + tail + "~").failure, "");
  // The lower-case view in the action must be handled like VIEW. The next check makes sure that
  // view_command does change its argument, so an untouched VIEW could not pass here.
  EXPECT_EQ(registrations_of(arch::view_command("VIEW" + tail)), 1);
  EXPECT_NE(arch::view_command("VIEW" + tail), "VIEW" + tail);
  EXPECT_EQ(arch::host_command("a/b"), "a/b");
}

TEST(ExitCommands, InteractiveOnesWaitForAPlayer) {
  install_fixture f(small_game());
  const std::string c = "echo interactive-" + f.dir().path();
  // The same command is tried twice in one fixture: with no player it is left out, with one it is
  // registered.
  f.ctx().interactive = false;
  ASSERT_EQ(f.run_actions("AT_INTERACTIVE_EXIT ~" + c + "~").failure, "");
  EXPECT_EQ(registrations_of(c), 0);
  f.ctx().interactive = true;
  ASSERT_EQ(f.run_actions("AT_INTERACTIVE_EXIT ~" + c + "~").failure, "");
  EXPECT_EQ(registrations_of(c), 1);
}

TEST(ExitCommands, UninstallCommandsDoNothingAtInstall) {
  install_fixture f(small_game());
  // If either action ran its command during the install, touch would create the file checked
  // below.
  const std::string c = "touch mod/ran-at-install";
  const auto r = f.run_actions("AT_UNINSTALL ~" + c + "~ AT_INTERACTIVE_UNINSTALL ~" + c + "~");
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(registrations_of(c), 0);
  EXPECT_FALSE(f.dir().exists("mod/ran-at-install"));
}

// ---- STRING_SET ---------------------------------------------------------------------

TEST(StringSet, ByNumber) {
  install_fixture f(small_game());
  const auto r = f.run_actions("STRING_SET 2 ~Deux~ [DEUX]");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(r.printed, HasSubstr("Changing string #2\n"));
  EXPECT_EQ(f.game().dialog.text(2), "Deux");
  EXPECT_EQ(f.game().dialog.sound(2), "DEUX");
  EXPECT_TRUE(f.game().dialog_changed);
}

TEST(StringSet, ByTextChangesEveryEqualEntry) {
  install_fixture f(small_game());
  const auto r = f.run_actions("STRING_SET ~Long Sword~ ~Bastard Sword~");
  ASSERT_EQ(r.failure, "") << r.printed;
  // Strings 1 and 3 hold the same text, and the higher number is changed first.
  EXPECT_THAT(r.printed, HasSubstr("Changing string #3\nChanging string #1\n"));
  EXPECT_EQ(f.game().dialog.text(1), "Bastard Sword");
  EXPECT_EQ(f.game().dialog.text(3), "Bastard Sword");
}

TEST(StringSet, ByTranslation) {
  testing::game_spec g = small_game();
  g.files["mod/set.tra"] = "@7 = ~From the table~\n@8 = @7\n";
  install_fixture f(g);
  // The table must be loaded before the run. Entry @8 refers to @7, so the text of @7 is what
  // reaches string 0.
  f.ctx().services.load_tra("mod/set.tra");
  const auto r = f.run_actions("STRING_SET 0 @8");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(f.game().dialog.text(0), "From the table");
}

struct bad_string_set {
  const char* label;
  const char* action;
  const char* failure;
  const char* printed;
};

void PrintTo(const bad_string_set& c, std::ostream* os) { *os << c.label; }

// The table has four strings, so 4 is the first number out of range. A strref such as #2 is
// refused as the new value, even though string 2 exists.
const bad_string_set kBadStringSets[] = {
    {"UnknownText", "STRING_SET ~No such text~ ~x~", "Failure(\"ERROR: STRING_SET\")",
     "ERROR: Cannot find string [No such text]\n"},
    {"StrrefValue", "STRING_SET 1 #2", "Failure(\"SET_STRING does not allow #strrefs\")", ""},
    {"MissingTranslation", "STRING_SET 1 @99", "Not_found",
     "ERROR: No translation provided for @99\n"},
    {"OutOfRange", "STRING_SET 4 ~x~", "SET_STRING out of range",
     "SET_STRING 4 out of range 0 -- "},
};

class BadStringSets : public ::testing::TestWithParam<bad_string_set> {};

TEST_P(BadStringSets, FailWithTheMessage) {
  install_fixture f(small_game());
  const auto r = f.run_actions(GetParam().action);
  EXPECT_THAT(r.failure, HasSubstr(GetParam().failure));
  EXPECT_THAT(r.printed, HasSubstr(GetParam().printed));
  // A refused change must leave the string table unmarked, or it would be taken as modified.
  EXPECT_FALSE(f.game().dialog_changed);
}

INSTANTIATE_TEST_SUITE_P(StringSet, BadStringSets, ::testing::ValuesIn(kBadStringSets),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace tavik::tp
