// Whole-file reads, case-tolerant names and atomic replacement.
#include "core/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>

#include "core/backup.h"
#include "core/failure.h"
#include "support/captured_output.h"
#include "support/tavik_run.h"

namespace tavik::util {
namespace {

using testing_support = tavik::testing::temp_dir;
using tavik::testing::captured_stdout;
using tavik::testing::failure_of;

// While it lives, no file this process writes may grow past 4 KB, and a
// write past that fails instead of raising SIGXFSZ: a stand-in for a full
// disk.
class small_file_limit {
 public:
  small_file_limit() : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
      return;
    rlimit small = saved_;
    small.rlim_cur = 4096;
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~small_file_limit() {
    if (active_)
      ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  small_file_limit(const small_file_limit&) = delete;
  small_file_limit& operator=(const small_file_limit&) = delete;
  bool active() const { return active_; }

 private:
  void (*old_handler_)(int);
  rlimit saved_{};
  bool active_ = false;
};

class Files : public ::testing::Test {
 protected:
  testing_support dir;
  std::string path(const std::string& rel) const { return dir.file(rel); }
};

TEST_F(Files, LoadFileSizeLimit) {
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
  std::optional<small_file_limit> limit(std::in_place);
  ASSERT_TRUE(limit->active());
  const std::string failure = failure_of([&] {
    out_file out(path("big.tlk"));
    out.write(std::string(1 << 20, 'x'));
  });
  limit.reset();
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
    EXPECT_EQ(failure_of([&] { load_file(file); }),
              "Failure(\"[" + file + "] is " + kind + ", not a regular file\")");
    EXPECT_EQ(failure_of([&] { map_file(file); }),
              "Failure(\"[" + file + "] is " + kind + ", not a regular file\")");
  }
}

TEST_F(Files, ReadExactlyReportsShortReads) {
  dir.write("short", "abc");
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
  dir.write("d/Other.TXT", "theirs");  // not through this process's writers
  EXPECT_EQ(load_file(path("d/OTHER.txt")), "theirs");
  write_file_atomic(path("d/other.txt"), "ours");
  EXPECT_EQ(dir.read("d/Other.TXT"), "ours");
  { out_file abandoned(path("d/gone.d")); }
  write_file_atomic(path("d/late.d"), "late");
  EXPECT_EQ(load_file(path("d/LATE.D")), "late");
  EXPECT_EQ(dir.snapshot().size(), 23u) << "seed, 20 files, Other.TXT and late.d";
}

// The loader's search path spells override "./override" while mods write
// "override/x": both spellings see every write.
TEST_F(Files, CaseTolerantLookupAgreesAcrossSpellingsOfADirectory) {
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dir.write("d/seed", "");
  EXPECT_EQ(resolve_case("./d/SEED"), "./d/seed");
  write_file_atomic("d/A.D", "a");
  EXPECT_EQ(resolve_case("./d/a.d"), "./d/A.D");
  write_file_atomic("./d/b.d", "b");
  EXPECT_EQ(resolve_case("d/B.D"), "d/b.d");
  EXPECT_EQ(resolve_case("./d/B.D"), "./d/b.d");
  EXPECT_EQ(::chdir(old_cwd), 0);
}

// A listing answers for the names it lacks; what it cannot tell (a path of
// several parts, a folder that cannot be listed) is left to a real look.
TEST_F(Files, MayHoldAnswersFromTheListing) {
  dir.write("d/Sword.ITM", "s");
  dir.write("d/sub/x.itm", "x");
  EXPECT_TRUE(may_hold(path("d"), "SWORD.itm"));
  EXPECT_FALSE(may_hold(path("d"), "BOW.ITM"));
  EXPECT_TRUE(may_hold(path("d"), "sub/x.itm"));
  EXPECT_TRUE(may_hold(path("nothing"), "x.itm"));
  write_file_atomic(path("d/bow.itm"), "b");
  EXPECT_TRUE(may_hold(path("d"), "BOW.ITM"));
}

// While the listings hold still they are checked once per stretch: a file
// another process added before the stretch began is seen, and this
// process's own writes are seen under every spelling of their folder.
TEST_F(Files, SteadyListingsSeeEarlierFilesAndOwnWritesUnderEverySpelling) {
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dir.write("d/seed", "");
  EXPECT_EQ(resolve_case("./d/SEED"), "./d/seed");  // lists d
  EXPECT_EQ(resolve_case(path("d/SEED")), path("d/seed"));
  dir.write("d/Theirs.ITM", "t");  // not through this process's writers
  {
    const steady_listings steady;
    EXPECT_TRUE(may_hold("./d", "THEIRS.ITM"));
    EXPECT_FALSE(may_hold("./d", "OURS.ITM"));
    EXPECT_FALSE(resolve_status(path("d/OURS.ITM")).exists);
    write_file_atomic(path("d/ours.itm"), "o");
    EXPECT_TRUE(may_hold("./d", "OURS.ITM"));
    EXPECT_TRUE(may_hold("d/", "ours.itm"));
    const path_status ours = resolve_status("d/OURS.ITM");
    EXPECT_TRUE(ours.exists);
    EXPECT_EQ(ours.path, "d/ours.itm");
  }
  EXPECT_EQ(::chdir(old_cwd), 0);
}

// A folder of the same name in another working directory is another
// folder, however alike their times.
TEST_F(Files, MayHoldTellsFoldersOfOneNameApart) {
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  dir.write("a/override/seed", "");
  dir.write("b/override/Sword.ITM", "sword");
  const struct timespec same[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a/override").c_str(), same, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, path("b/override").c_str(), same, 0), 0);
  ASSERT_EQ(::chdir(path("a").c_str()), 0);
  EXPECT_FALSE(may_hold("override", "SWORD.ITM"));
  ASSERT_EQ(::chdir(path("b").c_str()), 0);
  EXPECT_TRUE(may_hold("override", "SWORD.ITM"));
  EXPECT_EQ(::chdir(old_cwd), 0);
}

TEST_F(Files, AtomicReplaceKeepsTheOldFileUntilClose) {
  dir.write("x.itm", "old");
  {
    out_file out(path("x.itm"));
    out.write("new and longer");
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
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// New files are written unnamed (O_TMPFILE) and linked into place; where a
// file system has no unnamed files they are named temporary files renamed
// over the target. Both ways must look alike from outside.
struct temporary_case {
  std::string_view label;
  bool unnamed;
};

class AtomicWrites : public ::testing::TestWithParam<temporary_case> {
 protected:
  void SetUp() override { use_unnamed_temporaries(GetParam().unnamed); }
  void TearDown() override { use_unnamed_temporaries(true); }
  testing_support dir;
  std::string path(const std::string& rel) const { return dir.file(rel); }
  std::uint32_t mode_of(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(::stat(path(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
};

mode_t current_umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

TEST_P(AtomicWrites, NewFileHasTheUsualModeAndLeavesNothingElse) {
  write_file_atomic(path("new.itm"), "bytes");
  EXPECT_EQ(dir.read("new.itm"), "bytes");
  EXPECT_EQ(mode_of("new.itm"), 0666u & ~current_umask());
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"new.itm"});
}

TEST_P(AtomicWrites, ReplacementKeepsTheOldMode) {
  dir.write("old.itm", "old");
  ASSERT_EQ(::chmod(path("old.itm").c_str(), 0640), 0);
  write_file_atomic(path("old.itm"), "new");
  EXPECT_EQ(dir.read("old.itm"), "new");
  EXPECT_EQ(mode_of("old.itm"), 0640u);
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"old.itm"});
}

// Until close nothing has the target's name; an unnamed file is not even
// in the directory, a named one is the only other entry.
TEST_P(AtomicWrites, NothingUnderTheTargetNameUntilClose) {
  out_file out(path("new.itm"));
  out.write("complete");
  const std::vector<std::string> during = list_directory(dir.path());
  EXPECT_FALSE(dir.exists("new.itm"));
  if (GetParam().unnamed) {
    EXPECT_TRUE(during.empty());
  } else {
    ASSERT_EQ(during.size(), 1u);
    EXPECT_THAT(during[0], ::testing::MatchesRegex("\\.new\\.itm\\.tavik-......"));
  }
  out.close();
  EXPECT_EQ(dir.read("new.itm"), "complete");
  EXPECT_EQ(list_directory(dir.path()).size(), 1u);
}

// A link never replaces a file: a target that appears while the new file
// is written is still replaced, as a rename would.
TEST_P(AtomicWrites, TargetCreatedMeanwhileIsReplaced) {
  out_file out(path("late.itm"));
  dir.write("late.itm", "theirs");
  out.write("ours");
  out.close();
  EXPECT_EQ(dir.read("late.itm"), "ours");
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"late.itm"});
}

TEST_P(AtomicWrites, HeldFileAppearsOnlyWhenPublished) {
  out_file out(path("held.tlk"));
  out.hold_rename();
  out.write("strings");
  out.close();
  EXPECT_FALSE(dir.exists("held.tlk"));
  out.publish();
  EXPECT_EQ(dir.read("held.tlk"), "strings");
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"held.tlk"});
}

// A held file's target that appears before the publish is replaced, and of
// two held files with one target the one published last is kept.
TEST_P(AtomicWrites, HeldFileReplacesWhatTookItsNameMeanwhile) {
  out_file first(path("two.d"));
  out_file second(path("two.d"));
  for (out_file* out : {&first, &second}) {
    out->hold_rename();
    out->write(out == &first ? "first" : "second");
    out->close();
  }
  first.publish();
  EXPECT_EQ(dir.read("two.d"), "first");
  second.publish();
  EXPECT_EQ(dir.read("two.d"), "second");
  out_file late(path("late.d"));
  late.hold_rename();
  late.write("ours");
  late.close();
  dir.write("late.d", "theirs");
  late.publish();
  EXPECT_EQ(dir.read("late.d"), "ours");
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"late.d", "two.d"}));
}

// A held file dropped before its publish (a failed run) leaves nothing.
TEST_P(AtomicWrites, HeldFileNeverPublishedLeavesNothing) {
  {
    out_file out(path("dropped.d"));
    out.hold_rename();
    out.write("text");
    out.close();
  }
  EXPECT_TRUE(list_directory(dir.path()).empty());
}

// Past the number of held files that may wait open, the rest wait under a
// temporary name; all of them are published alike.
TEST_P(AtomicWrites, HeldFilesPastTheOpenLimitWaitNamed) {
  limit_waiting_unnamed(1);
  std::vector<std::unique_ptr<out_file>> files;
  for (const char* name : {"a.d", "b.d", "c.d"}) {
    files.push_back(std::make_unique<out_file>(path(name)));
    files.back()->hold_rename();
    files.back()->write(name);
    files.back()->close();
  }
  const std::size_t waiting_named = list_directory(dir.path()).size();
  for (auto& f : files)
    f->publish();
  limit_waiting_unnamed(-1);
  EXPECT_EQ(waiting_named, GetParam().unnamed ? 2u : 3u);
  EXPECT_EQ(list_directory(dir.path()), (std::vector<std::string>{"a.d", "b.d", "c.d"}));
  for (const char* name : {"a.d", "b.d", "c.d"})
    EXPECT_EQ(dir.read(name), name);
}

// A write the disk refuses (the file size limit stands in for a full disk)
// leaves an old file as it was and a new one absent, and no temporary file.
TEST_P(AtomicWrites, FailedWriteLeavesNoFileAndNoLeftover) {
  dir.write("old.tlk", "old");
  std::optional<small_file_limit> limit(std::in_place);
  ASSERT_TRUE(limit->active());
  for (const char* name : {"old.tlk", "new.tlk"})
    EXPECT_THROW(write_file_atomic(path(name), std::string(1 << 20, 'x')), Sys_error) << name;
  limit.reset();
  EXPECT_EQ(dir.read("old.tlk"), "old");
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"old.tlk"});
}

// A run killed while writing through named temporary files leaves them;
// the next write into that directory removes them, whichever way it writes.
TEST_P(AtomicWrites, LeftoverOfAKilledRunIsRemoved) {
  dir.write("d/.a.itm.tavik-Ab12Cd", "partial");
  captured_stdout capture;
  write_file_atomic(path("d/b.itm"), "b");
  EXPECT_THAT(capture.take(), ::testing::HasSubstr("left over from an interrupted write"));
  EXPECT_EQ(list_directory(path("d")), std::vector<std::string>{"b.itm"});
}

INSTANTIATE_TEST_SUITE_P(Files, AtomicWrites,
                         ::testing::Values(temporary_case{"Unnamed", true},
                                           temporary_case{"NamedAndRenamed", false}),
                         [](const auto& p) { return std::string(p.param.label); });

// A restore puts a backup copy in place and keeps the copy: as a second
// name of it on one file system, as a copy across two.
struct copy_case {
  std::string_view label;
  bool other_file_system;  // the source in /dev/shm, the target under /tmp
  bool target_exists;
};

class ReplaceWithCopy : public ::testing::TestWithParam<copy_case> {};

TEST_P(ReplaceWithCopy, TargetGetsTheBytesAndTheSourceStays) {
  testing_support dir;
  std::string shm = "/dev/shm/tavik-copy-XXXXXX";
  if (GetParam().other_file_system && ::mkdtemp(shm.data()) == nullptr)
    GTEST_SKIP() << "no /dev/shm";
  const std::string source =
      GetParam().other_file_system ? shm + "/saved.itm" : dir.file("backup/saved.itm");
  if (GetParam().other_file_system)
    tavik::testing::write_file(source, "saved");
  else
    dir.write("backup/saved.itm", "saved");
  const mode_t expected = GetParam().target_exists ? 0600 : (0666 & ~current_umask());
  if (GetParam().target_exists) {
    dir.write("override/a.itm", "installed");
    ASSERT_EQ(::chmod(dir.file("override/a.itm").c_str(), 0600), 0);
  } else {
    make_directory(dir.file("override"));
  }
  // Twice, as a restore run again after a kill does.
  replace_with_copy(resolve_status(source), dir.file("override/a.itm"));
  replace_with_copy(resolve_status(source), dir.file("override/a.itm"));
  EXPECT_EQ(dir.read("override/a.itm"), "saved");
  EXPECT_EQ(tavik::testing::read_file(source), "saved");
  EXPECT_EQ(list_directory(dir.file("override")), std::vector<std::string>{"a.itm"});
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("override/a.itm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, expected);
  if (GetParam().other_file_system) {
    ::unlink(source.c_str());
    ::rmdir(shm.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaceWithCopy,
                         ::testing::Values(copy_case{"LinkNew", false, false},
                                           copy_case{"LinkOverExisting", false, true},
                                           copy_case{"CopyNew", true, false},
                                           copy_case{"CopyOverExisting", true, true}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace tavik::util
