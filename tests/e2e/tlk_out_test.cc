// Writing the string tables end to end: only changed tables are written,
// after a backup when a backup directory is active; --tlkmerge; the
// writability check of the output DIALOG.TLK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own freshly built game folder. Both tables hold three entries, but with
// different texts ("one" against "f1"), so an expected output shows which table it was made from.
class TlkOut : public ::testing::Test {
 protected:
  void SetUp() override {
    plan.strings({"zero", "one", "two"});
    plan.dialogf = std::vector<tlk::tlk_entry>{tlk_text("f0"), tlk_text("f1"), tlk_text("f2")};
    plan.add("SWORD", "ITM", "x");
    plan.build(dir.path());
  }
  temp_dir dir;
  game_spec plan;
};

// Naming an output does not by itself get it written: with no entry changed, new-f.tlk is not even
// created. The two "claims" lines show that the check of the --tlkout file still runs when there
// is nothing to write.
TEST_F(TlkOut, UnchangedTablesAreNotWritten) {
  const auto before = dir.snapshot();
  const run_result r = run_tavik(dir.path(), {"--tlkout", "dialog.tlk", "--ftlkout", "new-f.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[dialog.tlk] claims to be writeable.\n"
                               "[dialog.tlk] claims to be a regular file.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("created")));
  EXPECT_EQ(dir.snapshot(), before);
}

// The merge goes by position: the two entries of patch.tlk replace numbers 0 and 1, and "two" at
// number 2 stays.
TEST_F(TlkOut, MergeChangesTheFirstEntriesAndIsWrittenAfterABackup) {
  dir.write("override/patch.tlk",
            tlk_file_bytes({tlk_text("merged zero"), tlk_text("merged one")}));
  dir.write("big.tlk",
            tlk_file_bytes({tlk_text("a"), tlk_text("b"), tlk_text("c"), tlk_text("d")}));
  // Writing a file is what creates the directory named by --backup.
  dir.write("bak/keep", "");
  const std::string old_dialog = dir.read("dialog.tlk");
  const run_result r =
      run_tavik(dir.path(), {"--backup", "bak", "--tlkmerge", "patch.tlk", "--tlkout", "out.tlk",
                             "--tlkout", "dialog.tlk", "--ftlkout", "f.tlk"});
  EXPECT_THAT(r.out, HasSubstr("[patch.tlk] 2 string entries\n"));
  EXPECT_THAT(r.out, HasSubstr("[dialog.tlk] created, 3 string entries\n"));
  EXPECT_EQ(dir.read("dialog.tlk"),
            tlk_file_bytes({tlk_text("merged zero"), tlk_text("merged one"), tlk_text("two")}));
  // --tlkout is given twice, and only the last name, dialog.tlk, is written.
  EXPECT_FALSE(dir.exists("out.tlk"));
  EXPECT_FALSE(dir.exists("f.tlk"));  // DIALOGF.TLK did not change
  EXPECT_EQ(dir.read("bak/dialog.tlk"), old_dialog);
  // A longer merge file changes every entry and keeps the length.
  run_tavik(dir.path(), {"--tlkmerge", "./big.tlk", "--tlkout", "d2.tlk"});
  // This run starts from the table merged above. The merge file has four entries and the table
  // three, so "d" is dropped rather than appended.
  EXPECT_EQ(dir.read("d2.tlk"), tlk_file_bytes({tlk_text("a"), tlk_text("b"), tlk_text("c")}));
}

// --strapp texts are resolved last given first; each new one gets the next
// number in both tables. "one" is new too: its female text is not DIALOGF's f1.
TEST_F(TlkOut, StrappAddsInReverseOrderToBothTables) {
  const run_result r =
      run_tavik(dir.path(), {"--strapp", "first", "--strapp", "one", "--strapp", "second",
                             "--tlkout", "dialog.tlk", "--ftlkout", "f.tlk"});
  // "second", "one" and "first" have 6 + 3 + 5 = 14 characters; the texts are counted once,
  // although they go into both tables.
  EXPECT_THAT(r.out, HasSubstr("14 characters added to DIALOG.TLK\n"));
  EXPECT_EQ(
      dir.read("dialog.tlk"),
      tlk_file_bytes({tlk_text("zero"), tlk_text("one"), tlk_text("two"),
                      tlk::tlk_entry{7, "", 0, 0, "second"}, tlk::tlk_entry{7, "", 0, 0, "one"},
                      tlk::tlk_entry{7, "", 0, 0, "first"}}));
  // The new texts take numbers 3, 4 and 5 here as well, so a number still means the same string in
  // both tables.
  EXPECT_EQ(dir.read("f.tlk"), tlk_file_bytes({tlk_text("f0"), tlk_text("f1"), tlk_text("f2"),
                                               tlk::tlk_entry{7, "", 0, 0, "second"},
                                               tlk::tlk_entry{7, "", 0, 0, "one"},
                                               tlk::tlk_entry{7, "", 0, 0, "first"}}));
}

// The folder and the file both lose their write permission before the run. The newline on standard
// input answers the ENTER prompt that ends it.
TEST_F(TlkOut, UnwritableOutputEndsTheRunWithAPrompt) {
  dir.write("locked/dialog.tlk", "x");
  ::chmod(dir.file("locked").c_str(), 0500);
  ::chmod(dir.file("locked/dialog.tlk").c_str(), 0400);
  run_options options;
  options.stdin_text = "\n";
  const run_result r = run_tavik(dir.path(), {"--tlkout", "locked/dialog.tlk"}, options);
  ::chmod(dir.file("locked").c_str(), 0700);
  // Permission bits do not stop root, so the messages below would not appear. The skip comes after
  // the folder's mode is restored, so that its contents can be deleted on this path too.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write anything";
  EXPECT_THAT(r.out, HasSubstr("\nERROR: The file [locked/dialog.tlk] cannot be written to.\n"
                               "Perhaps it is in use by another process"));
  EXPECT_THAT(r.out, HasSubstr("problem and try again.\n\nERROR: Sys_error(\"locked/dialog.tlk: "
                               "Permission denied\")\n\nPress ENTER to exit.\n"));
}

// A directory passes the writability check and fails only at the next one, so the "writeable" line
// must still appear before the failure.
TEST_F(TlkOut, DirectoryAsOutputIsNotARegularFile) {
  dir.write("adir/x", "x");
  run_options options;
  options.stdin_text = "\n";
  const run_result r = run_tavik(dir.path(), {"--tlkout", "adir"}, options);
  EXPECT_THAT(r.out, HasSubstr("[adir] claims to be writeable.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"adir is a not a regular file\")\n"));
  EXPECT_THAT(r.out, HasSubstr("Press ENTER to exit.\n"));
}

}  // namespace
}  // namespace tavik::testing
