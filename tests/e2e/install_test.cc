// Installing and uninstalling mods end to end: the files, the backups, the
// install log, the questions and their answers, rollback of a failing
// component, the cascade of newer components, and the string tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/game_builder.h"
#include "support/mod_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Removing the last component leaves this header alone in the file, so tests compare the whole log
// with it. Lines end in CR LF, and component lines follow as ~path~ #language #component.
constexpr const char* kLogHeader =
    "// Log of Currently Installed Tavik Mods\r\n"
    "// The top of the file is the 'oldest' mod\r\n"
    "// ~TP2_File~ #language_number #component_number\r\n";

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// SHIELD exists in the override folder and HELM does not, so one mod can show both sides of an
// uninstall: putting an old file back and deleting a new one. SetUp builds the game anew for each
// test; mods are written by the tests themselves.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    plan.strings({"zero", "one"});
    plan.add("SWORD", "ITM", "archived sword");
    plan.add_override("SHIELD", "ITM", "old shield");
    plan.build(dir.path());
  }
  // The game folder without the mods and the log.
  std::map<std::string, std::string> game_files() const {
    // Leaving out mymod/ also leaves out the backups kept there, so a snapshot before an install
    // can be compared with one after the uninstall. dialog.tlk stays in.
    return snapshot_without(dir, {"mymod/", "other/", "Tavik.log"});
  }
  run_result tavik(const std::vector<std::string>& args, const std::string& input = "") {
    return run_tavik(dir.path(), args, with_stdin(input));
  }

  temp_dir dir;
  game_spec plan;
};

// One COPY with two pairs: the first replaces a game file, the second adds one. Several tests rely
// on this pair of cases and on the component being number 0.
mod_spec one_copy_mod() {
  mod_spec mod;
  mod.file("shield.itm", "new shield")
      .file("helm.itm", "new helm")
      .component("Shields and helms",
                 "COPY ~mymod/shield.itm~ ~override/SHIELD.ITM~\n"
                 "     ~mymod/helm.itm~ ~override/HELM.ITM~");
  return mod;
}

TEST_F(Install, OneComponentWritesFilesBackupsAndLog) {
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.read("override/SHIELD.ITM"), "new shield");
  EXPECT_EQ(dir.read("override/HELM.ITM"), "new helm");
  // Both files are listed in the order copied, but HELM.ITM has no backup because it did not exist
  // before. On uninstall SHIELD.ITM is restored from its backup and HELM.ITM is deleted.
  EXPECT_EQ(dir.read("mymod/backup/0/UNINSTALL.0"), "override/SHIELD.ITM\noverride/HELM.ITM\n");
  EXPECT_EQ(dir.read("mymod/backup/0/SHIELD.ITM"), "old shield");
  EXPECT_FALSE(dir.exists("mymod/backup/0/HELM.ITM"));
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~mymod/mymod.tp2~ #0 #0\r\n");
  EXPECT_THAT(r.out, HasSubstr("\nInstalling [Shields and helms]\n"));
  // The success line comes at the end of the run, after the installer's work.
  const auto success = r.out.find("\nSUCCESSFULLY INSTALLED [Shields and helms]\n");
  ASSERT_NE(success, std::string::npos) << r.out;
  EXPECT_GT(success, r.out.find("Installing [Shields and helms]"));
}

TEST_F(Install, UninstallRestoresTheWholeFolder) {
  const auto before = game_files();
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  ASSERT_EQ(tavik({"--yes", mod.tp2_path()}).exit_code, 0);
  const run_result r = tavik({"--uninstall", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nRemoving [Shields and helms]\n"));
  EXPECT_THAT(r.out, HasSubstr("Will uninstall 2 files for [mymod/mymod.tp2] component 0.\n"));
  EXPECT_THAT(r.out, HasSubstr("  Restoring backed-up [mymod/backup/0/SHIELD.ITM]\n"));
  EXPECT_THAT(r.out, HasSubstr("  Deleting [override/HELM.ITM] (to restore original game "
                               "condition)\n"));
  EXPECT_THAT(r.out, HasSubstr("\n\nSUCCESSFULLY REMOVED [Shields and helms]\n\n"));
  EXPECT_EQ(game_files(), before);
  EXPECT_EQ(dir.read("Tavik.log"), kLogHeader);
  EXPECT_FALSE(dir.exists("mymod/backup/0/UNINSTALL.0"));
  EXPECT_FALSE(dir.exists("mymod/backup/0/SHIELD.ITM"));
}

// Two files of one component with one base name both come back, and a file
// that existed empty comes back empty instead of being deleted.
TEST_F(Install, SameBaseNamesAndEmptyFilesComeBack) {
  dir.write("override/EMPTY.2DA", "");
  // The same base name as override/SHIELD.ITM: two backups filed under the plain name would
  // overwrite each other.
  dir.write("scripts/SHIELD.ITM", "other shield");
  const auto before = game_files();
  mod_spec mod;
  mod.file("a", "A").file("b", "B").file("c", "C");
  mod.component("Overwrite",
                "COPY ~mymod/a~ ~override/SHIELD.ITM~ ~mymod/b~ ~scripts/SHIELD.ITM~"
                " ~mymod/c~ ~override/EMPTY.2DA~");
  mod.write(dir);
  ASSERT_EQ(tavik({"--yes", mod.tp2_path()}).exit_code, 0);
  EXPECT_EQ(dir.read("scripts/SHIELD.ITM"), "B");
  EXPECT_EQ(dir.read("override/EMPTY.2DA"), "C");
  ASSERT_EQ(tavik({"--uninstall", mod.tp2_path()}).exit_code, 0);
  EXPECT_EQ(game_files(), before);
}

// A component of hundreds of files, of every kind the restore knows,
// interleaved: files it replaced (in two folders), new ones, ones that
// existed empty, and one new file whose delete is refused because a folder
// took its name. However the files are spread over the workers, the
// messages come in list order, as the screen or the --log file shows them.
struct many_files_case {
  std::string_view label;
  std::vector<std::string> options;
  std::string log;  // where the restore's messages go; "" for the screen
};

// Combines the game fixture of Install with a parameter that says where the messages go. target()
// fixes which file number i writes and message() the text its restore prints, so the test can
// build the whole expected output from i alone.
class ManyFilesUninstall : public Install, public ::testing::WithParamInterface<many_files_case> {
 protected:
  static constexpr int kFiles = 300;
  // 149 % 4 is 1, the kind that is new to the game and therefore deleted.
  static constexpr int kRefused = 149;  // a new file

  // The game file that file `i` of the component writes, and its message.
  static std::string target(int i) {
    char name[32];
    // i % 4 picks the kind and i itself the number: 0 gives override/R000.ITM, 1
    // override/N001.ITM, 2 override/E002.2DA, 3 scripts/S003.BCS. R and S are replaced files, N
    // new and E empty ones. The longest name has 17 characters, which fits the buffer with its
    // closing zero.
    const char* const kinds[] = {"override/R%03d.ITM", "override/N%03d.ITM", "override/E%03d.2DA",
                                 "scripts/S%03d.BCS"};
    std::snprintf(name, sizeof name, kinds[i % 4], i);
    return name;
  }
  static std::string message(int i) {
    const std::string path = target(i);
    switch (i % 4) {
      case 1:
        // The refused delete adds its error after the usual line. That text has no line break, so
        // the message of file 150 is expected to go on in the same line.
        return "  Deleting [" + path + "] (to restore original game condition)\n" +
               (i == kRefused ? "Unable to Unlink [" + path + "]: " + path + ": Is a directory"
                              : "");
      case 2:
        return "  Restoring empty [" + path + "]\n";
      default:
        // Kinds 0 and 3. Backups lie flat under the base name, so scripts/S003.BCS comes from
        // mymod/backup/0/S003.BCS.
        return "  Restoring backed-up [mymod/backup/0/" + path.substr(path.find('/') + 1) + "]\n";
    }
  }
};

// The text from the line "Will uninstall" to the end of the line "Uninstalled".
std::string restore_section(const std::string& text) {
  // If a mark is missing, the whole text is returned, and the failed comparison then shows all of
  // the output. Searching for the second mark from the first one on skips earlier matches.
  const auto from = text.find("Will uninstall");
  const auto to = text.find('\n', text.find("Uninstalled    ", from));
  return from == std::string::npos || to == std::string::npos ? text
                                                              : text.substr(from, to + 1 - from);
}

TEST_P(ManyFilesUninstall, RestoresEveryKindInListOrder) {
  std::string copies;
  for (int i = 0; i < kFiles; ++i) {
    // Kinds 0 and 3 get old contents, kind 2 an empty file, and kind 1 nothing, so the install
    // finds it new.
    if (i % 4 == 0 || i % 4 == 3)
      dir.write(target(i), "old " + std::to_string(i));
    if (i % 4 == 2)
      dir.write(target(i), "");
    copies += " ~mymod/new~ ~" + target(i) + "~";
  }
  // Taken after the old files are written and before the install, so it describes the state the
  // uninstall has to reach. The refused file is the one exception: the folder put in its place
  // survives.
  auto expected = game_files();
  expected[target(kRefused) + "/KEPT"] = "not the mod's";
  mod_spec mod;
  mod.file("new", "new bytes").component("Many", "COPY" + copies);
  mod.write(dir);
  ASSERT_EQ(tavik({"--yes", mod.tp2_path()}).exit_code, 0);
  // This swap has to follow the install, which needs the name free to write its file. A folder
  // cannot be unlinked like a file, so the delete is refused.
  std::filesystem::remove(dir.file(target(kRefused)));
  dir.write(target(kRefused) + "/KEPT", "not the mod's");

  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"--uninstall", mod.tp2_path()});
  const run_result r = tavik(args);
  // One refused delete does not fail the run, and the closing count below is still 300.
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::string want = "Will uninstall 300 files for [mymod/mymod.tp2] component 0.\n";
  for (int i = 0; i < kFiles; ++i)
    want += message(i);
  want += "Uninstalled    300 files for [mymod/mymod.tp2] component 0.\n";
  EXPECT_EQ(restore_section(GetParam().log.empty() ? r.out : dir.read(GetParam().log)), want);
  EXPECT_EQ(game_files(), expected);
  for (const auto& [path, bytes] : dir.snapshot())
    EXPECT_NE(path.rfind("mymod/backup/", 0), 0u) << path << " is left";
}

// The log goes under mymod/ because game_files() leaves that folder out; elsewhere it would show
// up as a stray file.
const many_files_case kManyFilesCases[] = {
    {"Screen", {}, ""},
    {"Log", {"--log", "mymod/run.log"}, "mymod/run.log"},
};
INSTANTIATE_TEST_SUITE_P(Install, ManyFilesUninstall, ::testing::ValuesIn(kManyFilesCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(Install, FailingLastActionRollsEverythingBack) {
  const auto before = game_files();
  mod_spec mod;
  mod.file("shield.itm", "new shield").file("helm.itm", "new helm");
  // Both copies succeed before FAIL, so the rollback has a replaced file and a new one to undo.
  mod.component("Broken",
                "COPY ~mymod/shield.itm~ ~override/SHIELD.ITM~\n"
                "COPY ~mymod/helm.itm~ ~override/HELM.ITM~\n"
                "FAIL ~it broke~");
  mod.write(dir);
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [Broken], rolling back to previous state\n"));
  EXPECT_THAT(r.out, HasSubstr("PLEASE email the file"));
  EXPECT_THAT(r.out, HasSubstr("Automatically Skipping [Broken] because of error.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("SUCCESSFULLY INSTALLED")));
  EXPECT_EQ(game_files(), before);
  EXPECT_EQ(dir.read("Tavik.log"), kLogHeader);
}

// In ask mode a failed component is offered again.
TEST_F(Install, FailedComponentIsAskedAgain) {
  mod_spec mod;
  mod.file("helm.itm", "new helm");
  mod.component("Broken", "COPY ~mymod/helm.itm~ ~override/HELM.ITM~ FAIL ~it broke~");
  mod.write(dir);
  // y starts the install, which fails; n answers the second offer. Without that second offer n
  // would go unread and the count below would be 1.
  const run_result r = tavik({mod.tp2_path()}, "y\nn\n");
  EXPECT_EQ(count_of(r.out, "\nInstall Component [Broken]\n[Y]es or [N]o or [Q]uit? "), 2) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nSkipping [Broken]\n"));
  EXPECT_FALSE(dir.exists("override/HELM.ITM"));
}

// Installing A then B, both changing one file, and removing A: B is taken out
// first, A after it, and B comes back at the end of the run.
TEST_F(Install, RemovingAnOlderModTakesTheNewerOneOutAndBack) {
  const auto before = game_files();
  mod_spec a;
  a.file("x", "A's shield").component("A", "COPY ~mymod/x~ ~override/SHIELD.ITM~");
  a.write(dir);
  mod_spec b;
  b.name = "other";
  b.file("x", "B's shield").file("y", "B's helm");
  b.component("B", "COPY ~other/x~ ~override/SHIELD.ITM~ ~other/y~ ~override/HELM.ITM~");
  b.write(dir);
  ASSERT_EQ(tavik({"--yes", a.tp2_path(), b.tp2_path()}).exit_code, 0);
  EXPECT_EQ(dir.read("Tavik.log"),
            std::string(kLogHeader) + "~mymod/mymod.tp2~ #0 #0\r\n~other/other.tp2~ #0 #0\r\n");

  // During this run SHIELD goes from B's to A's, to the original, and back to B's. B was installed
  // over A, so B's backup holds A's shield and has to be put back before A's own backup is.
  const run_result r = tavik({"--uninstall", a.tp2_path()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const auto taken_out =
      r.out.find("We must temporarily uninstall [other/other.tp2] component 0\n");
  const auto removed = r.out.find("Will uninstall 1 files for [mymod/mymod.tp2] component 0.");
  const auto back = r.out.find("\nRe-Installing [other/other.tp2] component 0\n");
  ASSERT_NE(taken_out, std::string::npos) << r.out;
  EXPECT_LT(taken_out, removed);
  EXPECT_LT(removed, back);
  EXPECT_EQ(dir.read("override/SHIELD.ITM"), "B's shield");
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~other/other.tp2~ #0 #0\r\n");
  // B's backup now holds the original shield: removing B restores the game.
  ASSERT_EQ(tavik({"--uninstall", b.tp2_path()}).exit_code, 0);
  EXPECT_EQ(game_files(), before);
}

TEST_F(Install, UninstallModeSkipsComponentsThatAreNotInstalled) {
  mod_spec mod = one_copy_mod();
  mod.component("Second", "COPY ~mymod/helm.itm~ ~override/HELM2.ITM~");
  mod.write(dir);
  const run_result r = tavik({"--uninstall", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, Not(HasSubstr("Shields and helms")));
  EXPECT_THAT(r.out, Not(HasSubstr("Second")));
}

// ---- Answers ----------------------------------------------------------------------

struct answer_case {
  const char* label;
  int components;
  const char* input;
  std::vector<int> installed;  // components installed afterwards
  int questions;               // per-component questions asked
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of answer_case. Without it a failure would show raw bytes in place of the
// label.
void PrintTo(const answer_case& c, std::ostream* os) { *os << c.label; }

class Answers : public Install, public ::testing::WithParamInterface<answer_case> {};

TEST_P(Answers, DecideWhatIsInstalled) {
  const answer_case& c = GetParam();
  mod_spec mod;
  // Each component writes one file of its own, so the files present afterwards tell which
  // components were installed.
  for (int i = 0; i < c.components; ++i) {
    mod.file("f" + std::to_string(i), "content " + std::to_string(i));
    mod.component("Part " + std::to_string(i), "COPY ~mymod/f" + std::to_string(i) +
                                                   "~ ~override/F" + std::to_string(i) + ".ITM~");
  }
  mod.write(dir);
  const run_result r = tavik({mod.tp2_path()}, c.input);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::vector<int> installed;
  for (int i = 0; i < c.components; ++i)
    if (dir.exists("override/F" + std::to_string(i) + ".ITM"))
      installed.push_back(i);
  EXPECT_EQ(installed, c.installed) << r.out;
  EXPECT_EQ(count_of(r.out, "\nInstall Component ["), c.questions) << r.out;
}

// The input holds one answer per line. yes is not accepted, so WholeLineYesIsNoAnswer sees its
// question twice. EndOfInputStopsAsking asks about the first of two components and gives up. Four
// components get no high-level question, five do: there R or i installs all with 0 single
// questions, and in HighLevelAskEach x is refused, A moves on to single questions, and y n n n y
// leaves 0 and 4.
const answer_case kAnswerCases[] = {
    {"LowerCaseY", 1, "y\n", {0}, 1},
    {"WholeLineYesIsNoAnswer", 1, "yes\nn\n", {}, 2},
    {"NoSkips", 2, "n\nY\n", {1}, 2},
    {"QuitSkipsTheRest", 3, "y\nQ\n", {0}, 2},
    {"EndOfInputStopsAsking", 2, "", {}, 1},
    {"FourComponentsNoHighLevel", 4, "y\ny\nn\ny\n", {0, 1, 3}, 4},
    {"HighLevelRInstallsAll", 5, "R\n", {0, 1, 2, 3, 4}, 0},
    {"HighLevelISkipsQuestions", 5, "i\n", {0, 1, 2, 3, 4}, 0},
    {"HighLevelSkip", 5, "S\n", {}, 0},
    {"HighLevelAskEach", 5, "x\nA\ny\nn\nn\nn\ny\n", {0, 4}, 5},
};

INSTANTIATE_TEST_SUITE_P(Install, Answers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(Install, HighLevelQuestionsForInstalledComponents) {
  mod_spec mod;
  for (int i = 0; i < 5; ++i) {
    mod.file("f" + std::to_string(i), "content " + std::to_string(i));
    mod.component("Part " + std::to_string(i), "COPY ~mymod/f" + std::to_string(i) +
                                                   "~ ~override/F" + std::to_string(i) + ".ITM~");
  }
  mod.write(dir);
  // A asks about each one, and y n y n n installs 0 and 2.
  ASSERT_EQ(tavik({mod.tp2_path()}, "A\ny\nn\ny\nn\nn\n").exit_code, 0);
  // Two groups now exist, and the one not yet installed is asked about first: S leaves 1, 3 and 4
  // alone, U removes 0 and 2. Nothing is left in the end.
  const run_result r = tavik({mod.tp2_path()}, "S\nU\n");
  EXPECT_THAT(r.out, HasSubstr("\nThis mod has 5 distinct optional components.\n"));
  EXPECT_THAT(r.out, HasSubstr("NOT YET installed?\n[I]nstall them, [S]kip them, [A]sk about "
                               "each one? "));
  EXPECT_THAT(r.out, HasSubstr("ALREADY installed?\n[R]e-install them, [U]ninstall them, [S]kip "
                               "them, [A]sk about each one? "));
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(dir.exists("override/F" + std::to_string(i) + ".ITM")) << i;
  EXPECT_EQ(dir.read("Tavik.log"), kLogHeader);
}

TEST_F(Install, AskEveryComponentAndYesSkipTheHighLevelQuestions) {
  mod_spec mod;
  mod.header = "ASK_EVERY_COMPONENT";
  for (int i = 0; i < 5; ++i)
    mod.component("Part " + std::to_string(i), "PRINT ~part " + std::to_string(i) + "~");
  mod.write(dir);
  const run_result asked = tavik({mod.tp2_path()}, "n\nn\nn\nn\nn\n");
  EXPECT_THAT(asked.out, Not(HasSubstr("distinct optional components")));
  EXPECT_EQ(count_of(asked.out, "\nInstall Component ["), 5);
  // Clearing the header and writing the mod again takes the flag away, so in the second run --yes
  // alone must keep the high-level questions out. The five n answers had installed nothing.
  mod.header.clear();
  mod.write(dir);
  const run_result yes = tavik({"--yes", mod.tp2_path()});
  EXPECT_THAT(yes.out, Not(HasSubstr("distinct optional components")));
  EXPECT_EQ(count_of(yes.out, "\nSUCCESSFULLY INSTALLED [Part "), 5);
  // Newest first.
  EXPECT_LT(yes.out.find("SUCCESSFULLY INSTALLED [Part 4]"),
            yes.out.find("SUCCESSFULLY INSTALLED [Part 0]"));
}

TEST_F(Install, ReinstallAnsweringRRemovesTheOldInstallationFirst) {
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  ASSERT_EQ(tavik({"--yes", mod.tp2_path()}).exit_code, 0);
  const run_result r = tavik({mod.tp2_path()}, "r\n");
  EXPECT_THAT(r.out, HasSubstr("[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? "));
  EXPECT_THAT(r.out, HasSubstr("\nRemoving old installation of [Shields and helms] first ...\n"));
  // Had the old installation stayed in place, the backup would now hold new shield, and the
  // original would be lost.
  EXPECT_EQ(dir.read("mymod/backup/0/SHIELD.ITM"), "old shield");
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~mymod/mymod.tp2~ #0 #0\r\n");
}

// ---- Languages ----------------------------------------------------------------------

TEST_F(Install, LanguageMenuChoosesTheTranslations) {
  mod_spec mod;
  mod.header =
      "LANGUAGE ~English~ ~english~ ~mymod/english.tra~\n"
      "LANGUAGE ~Deutsch~ ~german~ ~mymod/german.tra~";
  mod.file("english.tra", "@1 = ~Hello~").file("german.tra", "@1 = ~Hallo~");
  mod.component("@1", "PRINT @1");
  mod.write(dir);
  // A leading blank and a number past the end are both refused, so the menu shows three times
  // before 1 picks Deutsch. The last line, y, answers the component question.
  const run_result r = tavik({mod.tp2_path()}, " 1\n7\n1\ny\n");
  EXPECT_EQ(count_of(r.out, "\nChoose your language:\n 0 [English]\n 1 [Deutsch]\n"), 3) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Using Language [Deutsch]\n"));
  EXPECT_THAT(r.out, HasSubstr("\nInstall Component [Hallo]\n"));
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~mymod/mymod.tp2~ #1 #0\r\n");
}

TEST_F(Install, EndOfInputAtTheLanguageMenuChangesNothing) {
  mod_spec mod;
  mod.header = "LANGUAGE ~English~ ~english~\nLANGUAGE ~Deutsch~ ~german~";
  mod.component("Part", "PRINT ~x~");
  mod.write(dir);
  // Takes in the mod folder and the log as well, so a log created by the abandoned run would fail
  // the comparison.
  const auto before = dir.snapshot();
  const run_result r = tavik({mod.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem parsing TP file [mymod/mymod.tp2]"));
  EXPECT_EQ(dir.snapshot(), before);
}

// ---- Strings ------------------------------------------------------------------------

// A rolled-back component leaves the string tables as they were.
TEST_F(Install, RolledBackComponentLeavesTheStringTable) {
  mod_spec mod;
  // The string is set before the failure, so the rollback has a change to undo, while the next
  // component's change must survive it.
  mod.component("Strings", "STRING_SET 0 ~changed zero~\nFAIL ~no~");
  mod.component("Kept", "STRING_SET 1 ~changed one~");
  mod.write(dir);
  const run_result r = tavik({"--yes", "--tlkout", "dialog.tlk", mod.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [Strings]"));
  EXPECT_EQ(dir.read("dialog.tlk"),
            tlk_file_bytes({tlk_text("zero"), tlk::tlk_entry{7, "", 0, 0, "changed one"}}))
      << r.out;
}

// Components logged in a run whose tables then cannot be written are named,
// so that the player knows what to install again.
TEST_F(Install, UnwrittenTablesNameTheComponentsThatLackTheirTexts) {
  mod_spec mod;
  mod.component("First texts", "STRING_SET 0 ~changed zero~");
  mod.component("Second texts", "STRING_SET 1 ~changed one~");
  mod.write(dir);
  const std::string table = dir.read("dialog.tlk");
  // nodir does not exist, so the tables cannot be written once both components are done. Both are
  // then named, the success lines are held back and dialog.tlk keeps its bytes.
  const run_result r = tavik({"--yes", "--tlkout", "nodir/dialog.tlk", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("WARNING: the string tables were not written: the components "
                               "installed in this run may lack their texts. Uninstall them and "
                               "install them again once the tables can be written:\n"
                               "  [First texts]\n  [Second texts]\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("SUCCESSFULLY INSTALLED")));
  EXPECT_EQ(dir.read("dialog.tlk"), table);
}

// ---- The log and its damage ----------------------------------------------------------

TEST_F(Install, DamagedLogIsKeptAsideAndTheRunStartsEmpty) {
  const std::string damaged = std::string("\x01\x02~unterminated #\0\xff", 12);
  dir.write("Tavik.log", damaged);
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("WARNING: parsing log [Tavik.log]: "));
  EXPECT_THAT(r.out, HasSubstr("WARNING: the unreadable [Tavik.log] is kept as "
                               "[Tavik.log.damaged]\n"));
  // The old bytes are kept exactly, and the new log starts from the header with the one component
  // of this run.
  EXPECT_EQ(dir.read("Tavik.log.damaged"), damaged);
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~mymod/mymod.tp2~ #0 #0\r\n");
}

TEST_F(Install, HugeLogIsRefused) {
  // One byte more than the 16777211 named in the message, so just past the limit. The run then
  // goes on with an empty log.
  dir.write("Tavik.log", std::string(16777212, ' '));
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("WARNING: parsing log [Tavik.log]: Failure(\"[Tavik.log] is larger "
                               "than 16777211 bytes\")\n"));
  EXPECT_EQ(dir.read("Tavik.log"), std::string(kLogHeader) + "~mymod/mymod.tp2~ #0 #0\r\n");
}

// The state a run killed in the middle of copying leaves: the log says the
// install was under way, the list names the file, the file is half done.
TEST_F(Install, InterruptedInstallIsRolledBackByTheNextRun) {
  const auto before = game_files();
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  // The log line marks the install as under way. SHIELD has its backup and its new contents; HELM
  // is listed but exists just as a half-written file under a temporary name. Recovery has to
  // restore the first and remove the last, as the snapshot was taken before these files were
  // written.
  dir.write("Tavik.log",
            std::string(kLogHeader) + "// In Progress: Installing ~mymod/mymod.tp2~ #0 #0\r\n");
  dir.write("mymod/backup/0/UNINSTALL.0", "override/SHIELD.ITM\noverride/HELM.ITM\n");
  dir.write("mymod/backup/0/SHIELD.ITM", "old shield");
  dir.write("override/SHIELD.ITM", "new shield");
  dir.write("override/.HELM.ITM.tavik-a1B2c3", "half a helm");
  // Recovery comes before the work asked for; afterwards the component is not installed, so
  // --uninstall has nothing more to do.
  const run_result r = tavik({"--uninstall", mod.tp2_path()});
  EXPECT_THAT(r.out,
              HasSubstr("Recovering an interrupted install of [mymod/mymod.tp2] component 0\n"));
  EXPECT_EQ(game_files(), before);
  EXPECT_EQ(dir.read("Tavik.log"), kLogHeader);
}

// An interrupted change that cannot be finished (its mod is gone) stops the
// run before anything else changes, and stays recorded.
TEST_F(Install, InterruptedChangeOfAGoneModStopsTheRun) {
  const mod_spec mod = one_copy_mod();
  mod.write(dir);
  const std::string log =
      std::string(kLogHeader) + "// In Progress: Installing ~gone/gone.tp2~ #0 #0\r\n";
  // The gone mod has no folder, so its change cannot be undone. The log must come out byte for
  // byte the same, because that line is what tells a later run that a change is still open.
  dir.write("Tavik.log", log);
  const auto before = game_files();
  const run_result r = tavik({"--yes", mod.tp2_path()});
  EXPECT_THAT(r.out, HasSubstr("ERROR: cannot recover [gone/gone.tp2] component 0: "));
  EXPECT_EQ(game_files(), before);
  EXPECT_EQ(dir.read("Tavik.log"), log);
}

// A newer mod that can no longer be read stops the removal of an older one
// before any file changes.
TEST_F(Install, UninstallStopsWhenANewerModIsGone) {
  mod_spec a;
  a.file("x", "A's shield").component("A", "COPY ~mymod/x~ ~override/SHIELD.ITM~");
  a.write(dir);
  mod_spec b;
  b.name = "other";
  // B shares no file with A, yet it is newer in the log, so it still has to come out before A can.
  b.file("y", "B's helm").component("B", "COPY ~other/y~ ~override/HELM.ITM~");
  b.write(dir);
  ASSERT_EQ(tavik({"--yes", a.tp2_path(), b.tp2_path()}).exit_code, 0);
  // The .tp2 goes while B stays in the log, so the removal of A meets a newer mod it cannot read.
  std::remove(dir.file(b.tp2_path()).c_str());
  // Taken with both mods installed: the failed uninstall must leave A's shield and B's helm in
  // place.
  const auto installed = game_files();
  const std::string log = dir.read("Tavik.log");
  const run_result r = tavik({"--uninstall", a.tp2_path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR: This Mod is too old (or too new) to uninstall that "
                               "component for you.\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: Failure(\"uninstallation error\")\n"));
  EXPECT_EQ(game_files(), installed);
  EXPECT_EQ(dir.read("Tavik.log"), log);
}

}  // namespace
}  // namespace tavik::testing
