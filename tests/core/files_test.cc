// Whole-file reads, case-tolerant names and atomic replacement.
#include "core/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "core/backup.h"
#include "core/failure.h"
#include "support/captured_output.h"
#include "support/tavik_run.h"

namespace tavik::util {
namespace {

using testing_support = tavik::testing::temp_dir;
using tavik::testing::captured_stdout;
using tavik::testing::failure_of;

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
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string failure = failure_of([&] {
    out_file out(path("big.tlk"));
    out.write(std::string(1 << 20, 'x'));
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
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

}  // namespace
}  // namespace tavik::util
