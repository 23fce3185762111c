// Byte helpers, path helpers, whole-file reads, atomic replacement and the
// backup sessions with their uninstall lists.
#include "core/util.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "support/captured_output.h"
#include "support/tavik_run.h"

namespace tavik::util {
namespace {

using ::testing::HasSubstr;
using testing_support = tavik::testing::temp_dir;

using tavik::testing::captured_stdout;
using tavik::testing::failure_of;

// Which channel each output operation uses, without and with a log.
TEST(Output, OperationsFollowTheLog) {
  testing_support dir;
  {
    captured_stdout capture;
    log_only("only %d\n", 1);
    log_or_print("or %s\n", "print");
    log_and_print("and %c\n", 'x');
    // Without a log, log_only() output is dropped rather than sent to the screen: "only 1" is
    // missing here.
    EXPECT_EQ(capture.take(), "or print\nand x\n");
  }
  const std::string log = dir.file("t.log");
  captured_stdout capture;
  // The arguments become the command line in the log's header, one blank before each and no
  // quoting, so "a b" reads there like two words.
  set_log_file(log, {"prog", "a b"});
  log_only("only\n");
  log_or_print("or\n");
  log_and_print("and\n");
  close_log();
  // With a log open, log_or_print() moves to the log entirely, while log_and_print() goes to both
  // places.
  EXPECT_EQ(capture.take(), "and\n");
  EXPECT_EQ(tavik::testing::read_file(log), "Tavik v 105 Log\n\n prog a b\nonly\nor\nand\n");
  EXPECT_EQ(log_channel(), nullptr);
}

TEST(Bytes, LittleEndianGolden) {
  EXPECT_EQ(le32_bytes(0x12345678), std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(le32_bytes(-2), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(le16_bytes(0x1ABCD), std::string("\xcd\xab", 2));  // low 16 bits only
  // The reads below overlap on purpose. Offset 2 holds fe ff ff ff, which is -2 as a signed 32-bit
  // value; offset 5 holds ff 80, which is 0x80ff = 33023 because 16-bit reads do not extend the
  // sign.
  const std::string bytes("\x01\x02\xfe\xff\xff\xff\x80", 7);
  EXPECT_EQ(read_le32(bytes, 2), -2);
  EXPECT_EQ(read_le16(bytes, 0), 0x0201);
  EXPECT_EQ(read_le16(bytes, 5), 0x80ff);  // unsigned
  EXPECT_EQ(read_byte(bytes, 6), 0x80);
}

TEST(Bytes, ReadsPastTheEndFail) {
  const std::string bytes("\x01\x02\x03\x04", 4);
  // Four bytes from offset 1 would end at 5 in a string of 4, so one byte too many is enough to
  // fail.
  EXPECT_THAT(failure_of([&] { read_le32(bytes, 1); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { read_le16(bytes, 3); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { read_byte(bytes, 4); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { fixed_string_at(bytes, 2, 8); }), HasSubstr("runs past the end"));
  // The largest offset plus 4 wraps around to 3, which would pass a plain "offset + 4 <= size"
  // test. The bound has to be checked without that overflow.
  EXPECT_THAT(failure_of([&] { read_le32(bytes, static_cast<std::size_t>(-1)); }),
              HasSubstr("runs past the end"));
}

TEST(Bytes, RequireTableRejectsHostileCounts) {
  const std::string bytes(100, '\0');
  // An exact fit is allowed: 20 + 8 * 10 = 100, the size of the string.
  EXPECT_NO_THROW(require_table(bytes, 20, 8, 10, "t"));
  // {91, 1} ends at 101, one past the end. {101, 0} has no rows, yet its offset already lies
  // outside. INT32_MAX rows of 10 bytes need 21474836470 bytes, which overflows 32 bits and could
  // look small if multiplied there.
  for (const auto& [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {-1, 1}, {0, -1}, {91, 1}, {101, 0}, {0, INT32_MAX}, {INT32_MAX, INT32_MAX}})
    EXPECT_THROW(require_table(bytes, offset, count, 10, "t"), Failure) << offset << " " << count;
}

TEST(Bytes, FixedStringsAndPadding) {
  EXPECT_EQ(fixed_string_at(std::string("AR0602\0\0", 8), 0, 8), "AR0602");
  // No NUL falls within the field, so the full eight bytes come back and nothing after them is
  // read.
  EXPECT_EQ(fixed_string_at("ABCDEFGHIJ", 1, 8), "BCDEFGHI");
  // A longer string is cut to the size, so the result is eight bytes in both cases.
  EXPECT_EQ(pad_to_size("ABCDEFGHIJ", 8), "ABCDEFGH");
  EXPECT_EQ(pad_to_size("AB", 8), std::string("AB\0\0\0\0\0\0", 8));
}

TEST(Paths, SplitResourceName) {
  // The split is at the last dot of the whole string, slashes included: here it comes before a
  // slash, and in "a.b.itm" below the first dot stays in the name.
  EXPECT_EQ(split_resource_name("my.mod/file"),
            std::make_pair(std::string("my"), std::string("mod/file")));
  EXPECT_EQ(split_resource_name("NOEXT"), std::make_pair(std::string("NOEXT"), std::string()));
  EXPECT_EQ(split_resource_name("a.b.itm"), std::make_pair(std::string("a.b"), std::string("itm")));
}

TEST(Paths, DirAndBaseNames) {
  struct path_case {
    std::string path, dir, base;
  };
  // A separator is dropped from the directory except where it is the root: "C:\x\y.itm" gives
  // "C:\x", but "C:\BGMain.exe" keeps "C:\". A leading forward slash comes back as a backslash, a
  // bare name lies in ".", and a trailing separator leaves an empty base name.
  const std::vector<path_case> cases = {
      {"C:\\BGMain.exe", "C:\\", "BGMain.exe"},
      {"C:x", "C:", "x"},
      {"BGMain.exe", ".", "BGMain.exe"},
      {"\\x.itm", "\\", "x.itm"},
      {"/x.itm", "\\", "x.itm"},
      {"C:\\x\\y.itm", "C:\\x", "y.itm"},
      {"C:y.itm", "C:", "y.itm"},
      {"mods\\docs\\", "mods\\docs", ""},
      {"a/b/c.d", "a/b", "c.d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dir_name(c.path), c.dir) << c.path;
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
  }
}

TEST(Paths, ImplicitPaths) {
  // Leading dots alone do not make a path explicit: ".x" and "..x" are ordinary names, since no
  // slash follows the dots.
  for (const char* p : {"mymod/x.d", "x.d", ".x", "..x"})
    EXPECT_TRUE(is_implicit_path(p)) << p;
  for (const char* p : {"./x.d", "..\\x.d", "\\x.d", "/x.d", "C:x.d", ".\\x", "../x"})
    EXPECT_FALSE(is_implicit_path(p)) << p;
}

TEST(Paths, StripExtension) {
  EXPECT_EQ(strip_extension("out/x.d"), "out/x");
  // The cut is at the last dot of the whole path, even one in a directory name, so the "/x" goes
  // with it.
  EXPECT_EQ(strip_extension("my.dir/x"), "my");
  EXPECT_THROW(strip_extension("nodot"), Failure);
}

TEST(Paths, PlainNamesStayInOneFolder) {
  for (const std::string name : {"GUARD", "AR0602", "x.y", "-5", "~a~"})
    EXPECT_NO_THROW(require_plain_name(name, "name")) << name;
  // The length passed for the last name keeps its embedded NUL; built from a plain C string it
  // would be "EV" and be accepted. A colon is refused like a slash because "C:" selects a drive.
  for (const std::string& name : std::vector<std::string>{"../EVIL", "a/b", "a\\b", "C:EVIL", "..",
                                                          "a..b", std::string("EV\0IL", 5)})
    EXPECT_THAT(failure_of([&] { require_plain_name(name, "dialogue name"); }),
                HasSubstr("dialogue name ["))
        << name;
}

TEST(Failures, TextsNameTheirKind) {
  EXPECT_EQ(failure_text(Failure("bad \"x\"\n\\")), "Failure(\"bad \\\"x\\\"\\n\\\\\")");
  EXPECT_EQ(failure_text(Not_found()), "Not_found");
  // Bytes that cannot be printed become a backslash and three decimal digits, not octal ones: 0xe9
  // is 233.
  EXPECT_EQ(failure_text(Failure(std::string("\x01\xe9", 2))), "Failure(\"\\001\\233\")");
  EXPECT_EQ(failure_text(Sys_error("x: No such file or directory")),
            "Sys_error(\"x: No such file or directory\")");
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own temporary
// directory.
class Files : public ::testing::Test {
 protected:
  testing_support dir;
  std::string path(const std::string& rel) const { return dir.file(rel); }
};

TEST_F(Files, LoadFileSizeLimit) {
  // The limit itself still loads and one byte more does not. The expected message shows both
  // numbers, 16777212 against 16777211.
  dir.write("max", std::string(static_cast<std::size_t>(kMaxFileSize), 'x'));
  dir.write("big", std::string(static_cast<std::size_t>(kMaxFileSize + 1), 'x'));
  EXPECT_EQ(load_file(path("max")).size(), static_cast<std::size_t>(kMaxFileSize));
  captured_stdout capture;
  const std::string failure = failure_of([&] { load_file(path("big")); });
  const std::string out = capture.take();
  EXPECT_EQ(failure, "Failure(\"error loading " + path("big") + "\")");
  EXPECT_EQ(out,
            "ERROR: [" + path("big") +
                "] has size 16777212: TOO BIG FOR TAVIK (max 16777211)\nERROR: error loading [" +
                path("big") + "]\n");
}

TEST_F(Files, ZeroByteFileLoadsEmptyAndCountsAsMissing) {
  dir.write("empty", "");
  captured_stdout capture;
  // An empty file loads with a warning and no failure. file_size() returns 0 for it and for a
  // missing file alike, so its result cannot tell the two apart.
  EXPECT_EQ(load_file(path("empty")), "");
  EXPECT_EQ(capture.take(), "WARNING: [" + path("empty") + "] is a 0 byte file\n");
  EXPECT_EQ(file_size(path("empty")), 0);
  EXPECT_EQ(file_size(path("nothing")), 0);
  EXPECT_FALSE(is_directory(path("nothing")));
  EXPECT_TRUE(is_directory(dir.path()));
}

TEST_F(Files, MissingFileIsReportedAndFails) {
  captured_stdout capture;
  EXPECT_THROW(load_file(path("nothing")), Sys_error);
  EXPECT_EQ(capture.take(), "ERROR: error loading [" + path("nothing") + "]\n");
}

// A write that the disk refuses names the file it was for. The file size
// limit stands in for a full disk.
TEST_F(Files, AFailedWriteNamesItsFile) {
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // return an error that out_file can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
  // process raise the soft one again afterwards.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // One MiB against a limit of 4096 bytes makes the failure certain, and the writer is destroyed
  // inside the lambda while the exception passes through.
  const std::string failure = failure_of([&] {
    out_file out(path("big.tlk"));
    out.write(std::string(1 << 20, 'x'));
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler apply to the whole process, so both are put back before the checks and the
  // tests that follow.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_THAT(failure, ::testing::StartsWith("Sys_error(\"" + path("big.tlk") + ": "));
  EXPECT_FALSE(dir.exists("big.tlk"));
}

// A FIFO, a directory or a device is refused before it is opened: reading
// a FIFO would wait for a writer that never comes.
TEST_F(Files, LoadFileRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ::mkdir(path("folder").c_str(), 0700);
  captured_stdout capture;
  for (const auto& [file, kind] : std::vector<std::pair<std::string, std::string>>{
           {path("fifo"), "a FIFO"}, {path("folder"), "a directory"}, {"/dev/null", "a device"}}) {
    // load_file() and map_file() must refuse with the same text, so both run on the three kinds.
    EXPECT_EQ(failure_of([&] { load_file(file); }),
              "Failure(\"[" + file + "] is " + kind + ", not a regular file\")");
    EXPECT_EQ(failure_of([&] { map_file(file); }),
              "Failure(\"[" + file + "] is " + kind + ", not a regular file\")");
  }
}

TEST_F(Files, ReadExactlyReportsShortReads) {
  dir.write("short", "abc");
  // The file holds 3 bytes and 5 are asked for, so the end of the file comes first; the message
  // gives both counts.
  const int fd = ::open(path("short").c_str(), O_RDONLY);
  std::string buffer(5, '\0');
  EXPECT_EQ(failure_of([&] { read_exactly(fd, buffer.data(), 5, "short"); }),
            "Failure(\"read 3 of 5 bytes from [short]\")");
  ::close(fd);
}

TEST_F(Files, CaseTolerantLookupFindsExistingNames) {
  dir.write("Game/CHITIN.KEY", "key");
  dir.write("Game/Override/Sword.ITM", "item");
  dir.write("Game/data/AREA000A.bif", "biff");
  EXPECT_EQ(load_file(path("game/chitin.key")), "key");
  EXPECT_EQ(load_file(path("Game/override/SWORD.itm")), "item");
  EXPECT_EQ(file_size(path("GAME/DATA/area000a.BIF")), 4);
  EXPECT_TRUE(is_directory(path("game/OVERRIDE")));
  // A write replaces the existing file of that name instead of adding a second.
  write_file_atomic(path("game/override/sword.itm"), "new item");
  // The new bytes are found under the old spelling, and no second directory "Game/override" has
  // appeared. The check needs a file system that tells case apart.
  EXPECT_EQ(dir.read("Game/Override/Sword.ITM"), "new item");
  EXPECT_FALSE(dir.exists("Game/override"));
  // A new file in an existing directory keeps the existing directory's name.
  write_file_atomic(path("GAME/OVERRIDE/new.itm"), "n");
  EXPECT_EQ(dir.read("Game/Override/new.itm"), "n");
  // And is then found under any case, although the directory listing was cached.
  EXPECT_EQ(load_file(path("game/override/NEW.ITM")), "n");
}

// The listing cache follows the process's own writes (so that thousands of
// files written into one directory do not list it again each time) and
// still sees files that others add.
TEST_F(Files, CaseTolerantLookupFollowsOwnAndOtherWrites) {
  dir.write("d/seed", "");
  for (int i = 0; i < 20; ++i)
    write_file_atomic(path("d/F" + std::to_string(i) + ".D"), std::to_string(i));
  EXPECT_EQ(load_file(path("d/f7.d")), "7");
  // The lookup just above may have cached the listing of d. This file is added behind its back, so
  // the next lookup has to notice the change by itself.
  dir.write("d/Other.TXT", "theirs");  // not through this process's writers
  EXPECT_EQ(load_file(path("d/OTHER.txt")), "theirs");
  // The name resolves to the existing Other.TXT, which is replaced; a second file would also break
  // the count at the end.
  write_file_atomic(path("d/other.txt"), "ours");
  EXPECT_EQ(dir.read("d/Other.TXT"), "ours");
  { out_file abandoned(path("d/gone.d")); }
  // The writer in the line above was destroyed without close(), so gone.d must not exist, nor be
  // remembered by the cache.
  write_file_atomic(path("d/late.d"), "late");
  EXPECT_EQ(load_file(path("d/LATE.D")), "late");
  EXPECT_EQ(dir.snapshot().size(), 23u) << "seed, 20 files, Other.TXT and late.d";
}

// The loader's search path spells override "./override" while mods write
// "override/x": both spellings see every write.
TEST_F(Files, CaseTolerantLookupAgreesAcrossSpellingsOfADirectory) {
  // Relative spellings need a known working directory. It belongs to the whole process, so the old
  // one is saved here and restored at the end.
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dir.write("d/seed", "");
  // The caller's "./" is kept and just the file name is corrected. This lookup comes before the
  // write through "d/", so a listing cached for "./d" would be stale if the two spellings had
  // separate entries.
  EXPECT_EQ(resolve_case("./d/SEED"), "./d/seed");
  write_file_atomic("d/A.D", "a");
  EXPECT_EQ(resolve_case("./d/a.d"), "./d/A.D");
  write_file_atomic("./d/b.d", "b");
  EXPECT_EQ(resolve_case("d/B.D"), "d/b.d");
  EXPECT_EQ(resolve_case("./d/B.D"), "./d/b.d");
  EXPECT_EQ(::chdir(old_cwd), 0);
}

TEST_F(Files, AtomicReplaceKeepsTheOldFileUntilClose) {
  dir.write("x.itm", "old");
  {
    out_file out(path("x.itm"));
    out.write("new and longer");
    // The old content stays readable while the new one is being written; close() is what puts the
    // new file in place.
    EXPECT_EQ(dir.read("x.itm"), "old");
  }  // destroyed without close: the write is abandoned
  EXPECT_EQ(dir.read("x.itm"), "old");
  EXPECT_EQ(dir.snapshot().size(), 1u);  // no temporary file left behind
  out_file out(path("x.itm"));
  out.printf("%s %d", "new", 2);
  out.close();
  EXPECT_EQ(dir.read("x.itm"), "new 2");
  EXPECT_EQ(dir.snapshot().size(), 1u);
}

TEST_F(Files, OpenForWritingMakesReadOnlyFilesWritableForTheOwnerOnly) {
  dir.write("ro.itm", "old");
  ::chmod(path("ro.itm").c_str(), 0444);
  auto out = open_for_writing(path("ro.itm"), true);
  out->write("new");
  out->close();
  EXPECT_EQ(dir.read("ro.itm"), "new");
  struct stat st;
  ASSERT_EQ(::stat(path("ro.itm").c_str(), &st), 0);
  // The old mode gains the owner's write bit and nothing else: 0444 | 0200 = 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

class Backups : public Files {
 protected:
  // The backup session is global and outlives the fixture, so it is ended here to keep later
  // writes from being recorded in it.
  void TearDown() override { end_backups(); }
  // The file is replaced at close(), so a second call for the same path already finds the bytes of
  // the first.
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
  // A new session number starts with an empty record of saved files. The next write copies a.itm
  // again, and by then it holds v3, the state at the end of session 0.
  set_backup_dir(path("backup"), 1);
  write_through_backup("override/a.itm", "v4");
  end_backups();
  const std::string out = capture.take();
  // Paths are listed in the order of their first write; the second write of a.itm adds no line.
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
  // The extra list for clashing base names is absent, because the three spellings counted as one
  // file and there was no clash.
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
  // Three copies cannot share the name x.2da in one directory, so the test asks backup_copy_of()
  // where each one is. An empty result means the file did not exist before the session.
  const auto copy = [&](const std::string& rel) {
    const auto b = backup_copy_of(session, path(rel));
    return b ? tavik::testing::read_file(*b) : std::string("(none)");
  };
  EXPECT_EQ(copy("override/x.2da"), "override copy");
  EXPECT_EQ(copy("mod/x.2da"), "mod copy");
  EXPECT_EQ(copy("other/x.2da"), "other copy");
  EXPECT_EQ(copy("new/x.2da"), "(none)");
}

TEST_F(Backups, UnwritableBackupFailsTheWrite) {
  dir.write("override/a.itm", "v1");
  captured_stdout capture;
  set_backup_dir(path("no/such/backup"), 0);  // the directory cannot be made
  EXPECT_THAT(capture.take(), HasSubstr("WARNING: unable to open [" + path("no/such/backup") +
                                        "/0/UNINSTALL.0]: "));
  // Starting the session gave just a warning. The failure comes here, before the file is touched,
  // since a write without its backup could not be undone.
  EXPECT_THROW(open_for_writing(path("override/a.itm"), true), Sys_error);
  EXPECT_EQ(dir.read("override/a.itm"), "v1");
}

TEST_F(Backups, PlainBackupDirectoryRestores) {
  // A session directory with one copy per base name and no same-name list,
  // as every session without a name clash looks.
  dir.write("old/0/a.itm", "saved");
  // The copy is found by base name alone, although the path asked for has a directory that the
  // backup does not record.
  EXPECT_EQ(tavik::testing::read_file(*backup_copy_of(path("old/0"), "override/a.itm")), "saved");
  EXPECT_FALSE(backup_copy_of(path("old/0"), "override/b.itm"));
}

TEST_F(Backups, CommandLineBackupDirectoryHasNoUninstallList) {
  dir.write("override/a.itm", "v1");
  make_directory(path("bak"));
  // Copies go straight into this directory, with no numbered session below it.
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
