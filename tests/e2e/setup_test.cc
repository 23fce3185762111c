// Setup mode end to end, with copies of the real binary in a game folder:
// the TP2 file each name chooses, the debug file, the update of older
// sibling copies (and what is never touched), the ENTER prompt that never
// waits on a redirected input, and the bad folders a player may have.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "cli/driver.h"
#include "resources/tlk.h"
#include "support/game_builder.h"
#include "support/mod_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kTp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~\n";
const std::string kNotFound =
    "\n\n** ERROR ** [%s] not found.\nMake sure that you have unpacked the archive correctly "
    "and\nthat you are not trying to run this file from inside an archive.";

std::string not_found(const std::string& tp2) {
  std::string text = kNotFound;
  text.replace(text.find("%s"), 2, tp2);
  return text;
}

// A game folder with a string table, as Setup mode expects to be run in.
void build_game(const temp_dir& dir) {
  game_spec g;
  g.strings({"zero", "one"});
  g.build(dir.path());
}

// The built binary copied into `dir` under `name`, as a player unpacks it.
std::string copy_program(const temp_dir& dir, const std::string& name) {
  write_file(dir.file(name), read_file(tavik_binary()));
  ::chmod(dir.file(name).c_str(), 0755);
  return dir.file(name);
}

// The same through a hard link where the folders allow it, for the runs
// that only read the program (a sanitizer build is large to copy).
std::string link_program(const temp_dir& dir, const std::string& name) {
  if (::link(tavik_binary().c_str(), dir.file(name).c_str()) == 0)
    return dir.file(name);
  return copy_program(dir, name);
}

run_result run_setup(const temp_dir& dir, const std::string& name,
                     const std::vector<std::string>& args = {}) {
  run_options o;
  o.program = "./" + name;
  o.executable = dir.file(name);
  return run_tavik(dir.path(), args, o);
}

struct timespec mtime_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

void set_mtime(const std::string& path, struct timespec t) {
  const struct timespec times[2] = {t, t};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct timespec shifted(struct timespec t, long seconds) {
  t.tv_sec += seconds;
  return t;
}

bool same_time(struct timespec a, struct timespec b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// ---- Choosing the TP2 file ------------------------------------------------------------

struct choice_case {
  std::string label;
  std::string program;
  std::vector<std::string> tp2_files;  // written in the folder
  std::string chosen;                  // the file parsed; empty: the not-found error
  std::string missing = "";            // the name in the not-found error
};

void PrintTo(const choice_case& c, std::ostream* os) { *os << c.label; }

class SetupChoice : public ::testing::TestWithParam<choice_case> {};

TEST_P(SetupChoice, ParsesTheTp2FileOfItsName) {
  const choice_case& c = GetParam();
  temp_dir dir;
  build_game(dir);
  for (const std::string& f : c.tp2_files)
    dir.write(f, kTp2);
  link_program(dir, c.program);
  const run_result r = run_setup(dir, c.program);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, EndsWith("\nPress ENTER to exit.\n"));
  const std::string debug = cli::setup_base_name(c.program) + ".DEBUG";
  ASSERT_TRUE(dir.exists(debug)) << r.out;
  const std::string log = dir.read(debug);
  if (c.chosen.empty()) {
    EXPECT_THAT(r.out, HasSubstr(not_found(c.missing)));
    EXPECT_THAT(log, Not(HasSubstr("parsed")));
  } else {
    EXPECT_THAT(log, HasSubstr("[" + c.chosen + "] parsed\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("** ERROR **")));
  }
}

std::vector<choice_case> choice_cases() {
  return {
      {"OwnNameFirst", "SETUP-MYMOD.EXE", {"SETUP-MYMOD.TP2", "MYMOD.TP2"}, "SETUP-MYMOD.TP2"},
      {"SecondPiece", "SETUP-MYMOD.EXE", {"MYMOD.TP2"}, "MYMOD.TP2"},
      {"Neither", "SETUP-MYMOD.EXE", {"OTHER.TP2"}, "", "SETUP-MYMOD.TP2"},
      {"SecondPieceOnly", "SETUP-MY-MOD.EXE", {"MY.TP2", "MY-MOD.TP2"}, "MY.TP2"},
      {"WholeRestIsNoPiece", "SETUP-MY-MOD.EXE", {"MY-MOD.TP2"}, "", "SETUP-MY-MOD.TP2"},
      {"PosixName", "Setup-MyMod", {"mymod.tp2"}, "MYMOD.TP2"},
      {"LowerCaseExe", "setup-mymod.exe", {"MyMod.tp2"}, "MYMOD.TP2"},
      {"BareSetup", "setup", {"SETUP.TP2"}, "SETUP.TP2"},
      {"NoTp2", "Setup-MyMod", {}, "", "SETUP-MYMOD.TP2"},
  };
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupChoice, ::testing::ValuesIn(choice_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(Setup, DebugFileIsNamedAfterTheProgram) {
  temp_dir dir;
  build_game(dir);
  dir.write("MYMOD.TP2", kTp2);
  link_program(dir, "Setup-MyMod.exe");
  const run_result r = run_setup(dir, "Setup-MyMod.exe");
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_TRUE(dir.exists("SETUP-MYMOD.DEBUG"));
  const std::string log = dir.read("SETUP-MYMOD.DEBUG");
  EXPECT_THAT(log, HasSubstr("[./Setup-MyMod.exe] this file time = "));
  EXPECT_THAT(log, HasSubstr("[Setup-MyMod.exe] file time = "));  // itself, left alone
  EXPECT_THAT(r.out, Not(HasSubstr("this file time")));           // the log only
  EXPECT_THAT(r.out, Not(HasSubstr("Updated")));
}

// ---- Installing ----------------------------------------------------------------------

// A player's whole session: install with the Setup copy, then uninstall.
TEST(Setup, InstallsAndUninstallsItsMod) {
  temp_dir dir;
  game_spec g;
  g.strings({"zero", "one"});
  g.add_override("SHIELD", "ITM", "old shield");
  g.build(dir.path());
  mod_spec mod;
  mod.file("shield.itm", "new shield")
      .component("Shields",
                 "COPY ~mymod/shield.itm~ ~override/SHIELD.ITM~\n"
                 "STRING_SET 1 ~changed one~");
  mod.write(dir);
  dir.write("mymod.tp2", mod.tp2_text());  // beside the program, as the archive unpacks it
  link_program(dir, "Setup-MyMod");
  const auto game_files = [&] {
    return snapshot_without(dir, {"mymod", "Setup-MyMod", "SETUP-MYMOD.DEBUG", "Tavik.log"});
  };
  const auto before = game_files();

  const run_result installed = run_setup(dir, "Setup-MyMod", {"--yes"});
  EXPECT_EQ(installed.exit_code, 0);
  EXPECT_THAT(installed.out, HasSubstr("SUCCESSFULLY INSTALLED [Shields]"));
  EXPECT_THAT(installed.out, EndsWith("\nPress ENTER to exit.\n"));
  EXPECT_EQ(dir.read("override/SHIELD.ITM"), "new shield");
  EXPECT_EQ(dir.read("dialog.tlk"),
            tlk_file_bytes({tlk_text("zero"), tlk::tlk_entry{7, "", 0, 0, "changed one"}}));
  EXPECT_THAT(dir.read("Tavik.log"), HasSubstr("~MYMOD.TP2~ #0 #0\r\n"));
  EXPECT_THAT(dir.read("SETUP-MYMOD.DEBUG"), HasSubstr("Installing [Shields]"));

  const run_result removed = run_setup(dir, "Setup-MyMod", {"--uninstall"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_THAT(removed.out, HasSubstr("SUCCESSFULLY REMOVED [Shields]"));
  EXPECT_EQ(dir.read("override/SHIELD.ITM"), "old shield");
  // The string tables are the installer's to restore; Setup mode only names them.
  auto after = game_files();
  auto expected = before;
  after.erase("dialog.tlk");
  expected.erase("dialog.tlk");
  EXPECT_EQ(after, expected);
}

// ---- Updating the sibling copies ------------------------------------------------------

struct sibling {
  std::string name;
  long age;  // seconds older than the program (negative: newer)
  mode_t mode = 0755;
  bool updated = false;
};

TEST(Setup, UpdatesOnlyOlderSiblingCopies) {
  temp_dir dir;
  build_game(dir);
  dir.write("MYMOD.TP2", kTp2);
  const std::string program = copy_program(dir, "Setup-MyMod");
  const struct timespec now = mtime_of(program);
  const std::vector<sibling> siblings = {
      {"setup-old.exe", 61, 0755, true},
      {"setup-edge.exe", 60},
      {"SETUP-NEW.EXE", -10},
      {"setup-x.exe.bak", 61, 0644, true},  // the pattern need not match the whole name
      {"Setup-Other", 61, 0755, true},      // a POSIX copy: no extension, executable
      {"setup-readonly.exe", 3600, 0555, true},
      {"Setup-Notes", 61, 0644},       // no execute bit: data, not a program
      {"setup-mymod.tp2x", 61, 0755},  // an extension that is no "exe"
      {"other-setup.exe", 61},         // the name must start with "setup-"
  };
  for (const sibling& s : siblings) {
    dir.write(s.name, "old " + s.name);
    ::chmod(dir.file(s.name).c_str(), s.mode);
    set_mtime(dir.file(s.name), shifted(now, -s.age));
  }
  ::mkdir(dir.file("setup-dir.exe").c_str(), 0755);  // a directory that matches the pattern
  set_mtime(dir.file("setup-dir.exe"), shifted(now, -61));
  const std::string own_bytes = read_file(program);

  const run_result r = run_setup(dir, "Setup-MyMod");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("(Updated 4 other Setup files to this version of Tavik)\n"));
  EXPECT_THAT(r.out, HasSubstr("WARNING: could not update [setup-dir.exe]: "));
  const std::string log = dir.read("SETUP-MYMOD.DEBUG");
  for (const sibling& s : siblings) {
    const std::string path = dir.file(s.name);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, s.mode) << s.name;
    if (s.updated) {
      EXPECT_TRUE(read_file(path) == own_bytes) << s.name;
      EXPECT_TRUE(same_time(st.st_mtim, now)) << s.name;
      EXPECT_THAT(log, HasSubstr("\tUpdated [" + s.name + "]\n"));
    } else {
      EXPECT_EQ(read_file(path), "old " + s.name);
      EXPECT_TRUE(same_time(st.st_mtim, shifted(now, -s.age))) << s.name;
    }
  }
  EXPECT_TRUE(read_file(program) == own_bytes);
  EXPECT_TRUE(same_time(mtime_of(program), now));
  // No temporary file is left beside the copies.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("tavik-")));

  // Updated copies have the program's time: a second run updates nothing.
  const run_result again = run_setup(dir, "Setup-MyMod");
  EXPECT_THAT(again.out, Not(HasSubstr("(Updated")));
}

// ---- The end of a run and bad folders ---------------------------------------------------

// A redirected standard input that never ends must not keep the prompt waiting.
TEST(Setup, PromptDoesNotWaitOnARedirectedInput) {
  temp_dir dir;
  build_game(dir);
  link_program(dir, "Setup-MyMod");
  const auto start = std::chrono::steady_clock::now();
  const std::string command =
      "cd '" + dir.path() + "' && timeout 60 ./Setup-MyMod </dev/zero >out.txt 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_THAT(dir.read("out.txt"), EndsWith("\nPress ENTER to exit.\n"));
}

TEST(Setup, BadFolders) {
  temp_dir dir;
  dir.write("MYMOD.TP2", kTp2);
  link_program(dir, "Setup-MyMod");
  const run_result no_game = run_setup(dir, "Setup-MyMod");
  EXPECT_EQ(no_game.exit_code, 1);
  EXPECT_THAT(no_game.out, HasSubstr("ERROR: Unable to find CHITIN.KEY"));
  EXPECT_THAT(no_game.out, EndsWith("\nPress ENTER to exit.\n"));

  build_game(dir);
  dir.write("MYMOD.TP2", "BACKUP ~x~ AUTHOR");
  const auto without_log = [&] {
    auto files = dir.snapshot();
    files.erase("SETUP-MYMOD.DEBUG");
    return files;
  };
  const auto before = without_log();
  const run_result bad_tp2 = run_setup(dir, "Setup-MyMod");
  EXPECT_EQ(bad_tp2.exit_code, 1);
  EXPECT_THAT(bad_tp2.out, HasSubstr("ERROR: parsing [MYMOD.TP2]"));
  EXPECT_TRUE(without_log() == before);  // no file written or left behind
}

// When the program's own file cannot be examined, Setup mode gives up after
// opening its log, and a run without arguments asks for them as usual.
TEST(Setup, UnexaminableProgramRunsAsUsual) {
  temp_dir dir;
  build_game(dir);
  dir.write("MYMOD.TP2", kTp2);
  run_options o = with_stdin("\n");
  o.program = "./gone/Setup-MyMod";
  const run_result r = run_tavik(dir.path(), {}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("WARNING: Setup mode: cannot examine [./gone/Setup-MyMod]"));
  EXPECT_THAT(r.out, EndsWith("\nEnter arguments: "));
  EXPECT_TRUE(dir.exists("SETUP-MYMOD.DEBUG"));
}

}  // namespace
}  // namespace tavik::testing
