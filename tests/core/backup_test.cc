// Backup sessions and their uninstall lists.
#include "core/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/failure.h"
#include "core/files.h"
#include "support/captured_output.h"
#include "support/tavik_run.h"

namespace tavik::util {
namespace {

using ::testing::HasSubstr;
using testing_support = tavik::testing::temp_dir;
using tavik::testing::captured_stdout;

class Backups : public ::testing::Test {
 protected:
  testing_support dir;
  std::string path(const std::string& rel) const { return dir.file(rel); }
  void TearDown() override { end_backups(); }
  void write_through_backup(const std::string& rel, const std::string& bytes) {
    auto out = open_for_writing(path(rel), true);
    out->write(bytes);
    out->close();
  }
};

TEST_F(Backups, EachFileIsBackedUpAndListedOncePerSession) {
  dir.write("override/a.itm", "v1");
  make_directory(path("backup"));
  captured_stdout capture;
  set_backup_dir(path("backup"), 0);
  write_through_backup("override/a.itm", "v2");
  write_through_backup("override/a.itm", "v3");
  write_through_backup("override/new.itm", "n1");
  set_backup_dir(path("backup"), 1);
  write_through_backup("override/a.itm", "v4");
  end_backups();
  const std::string out = capture.take();
  EXPECT_EQ(dir.read("backup/0/UNINSTALL.0"),
            path("override/a.itm") + "\n" + path("override/new.itm") + "\n");
  EXPECT_EQ(dir.read("backup/0/a.itm"), "v1");
  EXPECT_FALSE(dir.exists("backup/0/new.itm"));  // did not exist: listed, not copied
  EXPECT_EQ(dir.read("backup/1/UNINSTALL.1"), path("override/a.itm") + "\n");
  EXPECT_EQ(dir.read("backup/1/a.itm"), "v3");
  EXPECT_EQ(dir.read("override/a.itm"), "v4");
  EXPECT_THAT(out, HasSubstr("[" + path("override/a.itm") + "] backed up to [" + path("backup/0") +
                             "/a.itm]\n"));
}

// The backup of a file about to be replaced is the old file itself under
// a second name, not a copy of its bytes; the replace leaves it alone.
TEST_F(Backups, BackupIsTheOldFileUnderASecondName) {
  dir.write("override/a.itm", "v1");
  make_directory(path("backup"));
  captured_stdout capture;
  set_backup_dir(path("backup"), 0);
  struct stat old_file {};
  ASSERT_EQ(::stat(path("override/a.itm").c_str(), &old_file), 0);
  write_through_backup("override/a.itm", "v2");
  end_backups();
  struct stat copy {};
  ASSERT_EQ(::stat(path("backup/0/a.itm").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_ino, old_file.st_ino);
  EXPECT_EQ(copy.st_nlink, 1u) << "the game's name now belongs to the new file";
  EXPECT_EQ(dir.read("backup/0/a.itm"), "v1");
  EXPECT_EQ(dir.read("override/a.itm"), "v2");
}

// Where no second name can be made, the old bytes are copied: a game file
// that is a symbolic link (its target's bytes, not the link), and a copy
// an earlier session left under the same name (replaced).
TEST_F(Backups, BackupCopiesWhereNoLinkCanBeMade) {
  dir.write("elsewhere/a.itm", "linked v1");
  dir.write("override/b.itm", "b v1");
  dir.write("backup/0/b.itm", "stale");
  make_directory(path("override"));
  ASSERT_EQ(::symlink(path("elsewhere/a.itm").c_str(), path("override/a.itm").c_str()), 0);
  captured_stdout capture;
  set_backup_dir(path("backup"), 0);
  write_through_backup("override/a.itm", "a v2");
  write_through_backup("override/b.itm", "b v2");
  end_backups();
  struct stat copy {};
  ASSERT_EQ(::lstat(path("backup/0/a.itm").c_str(), &copy), 0);
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_EQ(dir.read("backup/0/a.itm"), "linked v1");
  EXPECT_EQ(dir.read("elsewhere/a.itm"), "linked v1");
  EXPECT_EQ(dir.read("backup/0/b.itm"), "b v1");
}

TEST_F(Backups, KeysIgnoreCaseAndSlashDirection) {
  dir.write("override/a.itm", "v1");
  make_directory(path("backup"));
  set_backup_dir(path("backup"), 0);
  captured_stdout capture;
  write_through_backup("override/a.itm", "v2");
  write_through_backup("OVERRIDE\\A.ITM", "v3");      // the same file to the backup keys
  write_through_backup("./override//./a.itm", "v4");  // and so is this spelling
  capture.take();
  end_backups();
  EXPECT_EQ(dir.read("backup/0/UNINSTALL.0"), path("override/a.itm") + "\n");
  EXPECT_EQ(dir.read("backup/0/a.itm"), "v1");  // the copy of the first write only
  EXPECT_FALSE(dir.exists("backup/0/same-name"));
}

TEST_F(Backups, SameBaseNameInOneSessionKeepsBothCopies) {
  dir.write("override/x.2da", "override copy");
  dir.write("mod/x.2da", "mod copy");
  dir.write("other/x.2da", "other copy");
  make_directory(path("backup"));
  make_directory(path("new"));
  set_backup_dir(path("backup"), 3);
  captured_stdout capture;
  write_through_backup("override/x.2da", "1");
  write_through_backup("mod/x.2da", "2");
  write_through_backup("other/x.2da", "3");
  write_through_backup("new/x.2da", "4");
  capture.take();
  end_backups();
  const std::string session = path("backup/3");
  EXPECT_EQ(dir.read("backup/3/UNINSTALL.3"), path("override/x.2da") + "\n" + path("mod/x.2da") +
                                                  "\n" + path("other/x.2da") + "\n" +
                                                  path("new/x.2da") + "\n");
  const auto copy = [&](const std::string& rel) {
    const auto b = backup_copy_of(session, path(rel));
    return b ? tavik::testing::read_file(*b) : std::string("(none)");
  };
  EXPECT_EQ(copy("override/x.2da"), "override copy");
  EXPECT_EQ(copy("mod/x.2da"), "mod copy");
  EXPECT_EQ(copy("other/x.2da"), "other copy");
  EXPECT_EQ(copy("new/x.2da"), "(none)");
}

// The record lists are read once and kept: what this run records later in
// the same session must still be seen.
TEST_F(Backups, RecordsWrittenAfterALookupAreSeen) {
  dir.write("override/x.2da", "first");
  dir.write("mod/x.2da", "second");
  dir.write("override/empty.2da", "");
  make_directory(path("backup"));
  set_backup_dir(path("backup"), 0);
  captured_stdout capture;
  write_through_backup("override/x.2da", "1");
  const std::string session = path("backup/0");
  EXPECT_EQ(tavik::testing::read_file(*backup_copy_of(session, path("mod/x.2da"))), "first")
      << "no record yet: the copy of that base name";
  EXPECT_FALSE(existed_empty(session, path("override/empty.2da")));
  write_through_backup("mod/x.2da", "2");
  write_through_backup("override/empty.2da", "3");
  capture.take();
  EXPECT_EQ(tavik::testing::read_file(*backup_copy_of(session, path("mod/x.2da"))), "second");
  EXPECT_TRUE(existed_empty(session, path("override/empty.2da")));
  forget_backup_records(session);
  EXPECT_EQ(tavik::testing::read_file(*backup_copy_of(session, path("mod/x.2da"))), "first");
  EXPECT_FALSE(existed_empty(session, path("override/empty.2da")));
}

TEST_F(Backups, UnwritableBackupFailsTheWrite) {
  dir.write("override/a.itm", "v1");
  captured_stdout capture;
  set_backup_dir(path("no/such/backup"), 0);  // the directory cannot be made
  EXPECT_THAT(capture.take(), HasSubstr("WARNING: unable to open [" + path("no/such/backup") +
                                        "/0/UNINSTALL.0]: "));
  EXPECT_THROW(open_for_writing(path("override/a.itm"), true), Sys_error);
  EXPECT_EQ(dir.read("override/a.itm"), "v1");
}

TEST_F(Backups, PlainBackupDirectoryRestores) {
  // A session directory with one copy per base name and no same-name list,
  // as every session without a name clash looks.
  dir.write("old/0/a.itm", "saved");
  EXPECT_EQ(tavik::testing::read_file(*backup_copy_of(path("old/0"), "override/a.itm")), "saved");
  EXPECT_FALSE(backup_copy_of(path("old/0"), "override/b.itm"));
}

TEST_F(Backups, CommandLineBackupDirectoryHasNoUninstallList) {
  dir.write("override/a.itm", "v1");
  make_directory(path("bak"));
  set_plain_backup_dir(path("bak"));
  captured_stdout capture;
  write_through_backup("override/a.itm", "v2");
  capture.take();
  end_backups();
  EXPECT_EQ(dir.read("bak/a.itm"), "v1");
  EXPECT_EQ(dir.snapshot().size(), 2u);  // the file and its copy: no uninstall list
}

}  // namespace
}  // namespace tavik::util
