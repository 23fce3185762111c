// Damaged and hostile game folders end to end: each case breaks one file,
// runs the binary and checks the message, and that the game folder is
// unchanged and nothing was written where it should not be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>

#include "support/demo_dialogues.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A BIFC of `chunks` chunks of 64 KB of zeros, whose header declares `total`.
std::string zero_bifc(int chunks, std::uint32_t total) {
  // The helper packs one 64 KB block of zeros; what follows its 12-byte header is a complete chunk
  // that can be appended again.
  std::string bifc = bifc_file_bytes(std::string(std::size_t{1} << 16, '\0'), 1 << 16);
  const std::string chunk = bifc.substr(12);
  // Counting starts at 1 because the first chunk is already in place, so zero_bifc(4, 1000) holds
  // 4 * 65536 = 262144 unpacked bytes.
  for (int i = 1; i < chunks; ++i)
    bifc += chunk;
  // The declared total is the last four bytes of the 12-byte header, and it need not agree with
  // the chunks. With 64 chunks and 64u << 16 it does agree (4194304 bytes); with 4 chunks and 1000
  // it does not.
  return with_le32(bifc, 8, static_cast<std::int32_t>(total));
}

// The cases fill this by position, so the order of the fields matters. A case that leaves out the
// last one gets a check that does nothing.
struct damaged_case {
  // Becomes part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  // Breaks the built game in `dir` (the game folder is dir/G).
  std::function<void(const temp_dir& dir)> damage;
  std::vector<std::string> args;  // run in dir
  std::string message;            // a fragment of the output
  // Extra checks after the run; the game folder must always be unchanged.
  std::function<void(const temp_dir& dir, const std::string& out)> check =
      [](const temp_dir&, const std::string&) {};
};

void write_d(const temp_dir& dir, const std::string& text) { dir.write("a.d", text); }

// fs::is_empty throws when the path does not exist, so this relies on the test body having created
// OUT.
bool out_is_empty(const temp_dir& dir) { return fs::is_empty(dir.file("OUT")); }

std::vector<damaged_case> damaged_cases() {
  return {
      {"DamagedDialogueIsNotChanged",
       [](const temp_dir& dir) {
         // State 1's transition count runs past the end of the file.
         const std::string path = dir.file("G/override/GUARD.DLG");
         // The states follow the 52-byte header in records of 16 bytes, and the count is 8 bytes
         // into a record: 52 + 16 + 8 = 76. The output folder is the override folder itself, so a
         // save would replace this very file and show up in the comparison of the game folder.
         write_file(path, with_le32(read_file(path), 52 + 16 + 8, 1000));
         write_d(dir,
                 "APPEND ~GUARD~ IF ~~ THEN BEGIN extra SAY ~An added line.~ IF ~~ THEN EXIT "
                 "END END\n");
       },
       {"--game", "G", "--out", "G/override", "a.d"},
       "[GUARD.DLG] is damaged: not changing it"},
      {"DialogueNameCannotLeaveTheOutputFolder",
       [](const temp_dir& dir) {
         // The folder has to exist: without it a write to OUT/../elsewhere would fail for that
         // reason alone, and finding nothing there would prove little.
         fs::create_directories(dir.file("elsewhere"));
         write_d(dir, "BEGIN ~../elsewhere/EVIL~ IF ~~ THEN BEGIN a SAY #1 IF ~~ THEN EXIT END\n");
       },
       {"--game", "G", "--out", "OUT", "a.d"},
       "dialogue name [../ELSEWHERE/EVIL] cannot name a file",
       [](const temp_dir& dir, const std::string&) {
         EXPECT_TRUE(out_is_empty(dir));
         EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
       }},
      {"WritingThroughALinkLeavesItsTargetAlone",
       [](const temp_dir& dir) {
         dir.write("theirs.itm", "someone else's file");
         ::chmod(dir.file("theirs.itm").c_str(), 0444);
         // The link sits where the output file goes. Opening that name for writing would follow it
         // to theirs.itm, so the output has to replace the link itself.
         fs::create_symlink(dir.file("theirs.itm"), dir.file("OUT/SWORD.ITM"));
       },
       {"--game", "G", "--out", "OUT", "--biff-get", "SWORD.ITM"},
       "OUT/SWORD.ITM] 11 bytes, created from",
       [](const temp_dir& dir, const std::string&) {
         // fs::status follows links, but theirs.itm is the real file, so this reads its own mode,
         // which must still be 0444.
         EXPECT_EQ(fs::status(dir.file("theirs.itm")).permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         EXPECT_EQ(dir.read("theirs.itm"), "someone else's file");
         EXPECT_FALSE(fs::is_symlink(dir.file("OUT/SWORD.ITM")));
         EXPECT_EQ(dir.read("OUT/SWORD.ITM"), "sword bytes");
       }},
      {"BifcOfZerosStopsAtItsFirstChunk",
       [](const temp_dir& dir) { dir.write("G/data/Packed.bif", zero_bifc(64, 64u << 16)); },
       {"--game", "G", "--out", "OUT", "--biff-get", "BOW.ITM"},
       "BIFF file signature unsupported: ",
       [](const temp_dir& dir, const std::string&) {
         // The run has its TEMP set to this tmp folder, so a partly unpacked archive left behind
         // would be found here.
         EXPECT_TRUE(out_is_empty(dir));
         EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
       }},
      {"BifcPastItsDeclaredTotalIsDamage",
       [](const temp_dir& dir) { dir.write("G/data/Packed.bif", zero_bifc(4, 1000)); },
       {"--game", "G", "--out", "OUT", "--biff-get", "BOW.ITM"},
       "expands to 65536 bytes, past the total of 1000 bytes that the header declares\n",
       [](const temp_dir& dir, const std::string&) {
         EXPECT_TRUE(out_is_empty(dir));
         EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
       }},
      {"AFailedArchiveIsReportedOnce",
       [](const temp_dir& dir) { dir.write("G/data/Packed.bif", zero_bifc(2, 1000)); },
       {"--game", "G", "--out", "OUT", "--biff-get", "BOW.ITM", "--biff-get", "BOW2.ITM"},
       "[BOW2.ITM] Failure(\"BIFC decompression error\")\n",
       [](const temp_dir&, const std::string& out) {
         // BOW and BOW2 share Packed.bif, so the second request meets the same failed archive.
         // Equal first and last positions mean the text does not occur twice.
         const std::string once = "cannot be loaded";
         EXPECT_EQ(out.find(once), out.rfind(once));
       }},
      {"AFifoInPlaceOfAnArchiveIsRefused",
       [](const temp_dir& dir) {
         // mkfifo fails on a path that exists, so the archive goes first. Opening a FIFO for
         // reading blocks until a writer appears, so a run that did not check the file type
         // beforehand would hang here.
         fs::remove(dir.file("G/data/Packed.bif"));
         ASSERT_EQ(::mkfifo(dir.file("G/data/Packed.bif").c_str(), 0600), 0);
       },
       {"--game", "G", "--out", "OUT", "--biff-get", "BOW.ITM"},
       "[G/data/Packed.bif] is a FIFO, not a regular file"},
      {"DialogTlkThatIsAFolder",
       [](const temp_dir& dir) {
         // The file must go first, because a folder cannot be created over it.
         fs::remove(dir.file("G/dialog.tlk"));
         fs::create_directories(dir.file("G/dialog.tlk"));
       },
       {"--game", "G", "--string", "0"},
       "[G/dialog.tlk] is a directory, not a regular file"},
      {"EmptyDialogTlk",
       [](const temp_dir& dir) { write_file(dir.file("G/dialog.tlk"), ""); },
       {"--game", "G", "--string", "0"},
       "ERROR: [G/dialog.tlk] is a 0 byte file: it holds no string table\n"},
      {"NegativeTargetDecompilesToDThatCompiles",
       [](const temp_dir& dir) {
         // One state with one transition to state -5 of its own dialogue. The file lies outside
         // the game and is named by path.
         raw_dlg r;
         r.states = {{.say = 1, .first = 0, .count = 1}};
         r.transitions = {{.next = "NEG", .next_state = -5}};
         dir.write("NEG.DLG", dlg_image(r));
       },
       {"--game", "G", "--out", "OUT", "./NEG.DLG"},
       "[OUT/NEG.D] created from [NEG.DLG]",
       [](const temp_dir& dir, const std::string&) {
         EXPECT_THAT(dir.read("OUT/NEG.D"), HasSubstr("  IF ~~ THEN GOTO ~-5~\n"));
         const run_result back =
             run_tavik(dir.path(), {"--game", "G", "--out", "OUT", "OUT/NEG.D"});
         EXPECT_THAT(back.out, HasSubstr("[NEG.DLG] saved"));
         EXPECT_EQ(dir.read("OUT/NEG.DLG"), dir.read("NEG.DLG"));
       }},
  };
}

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const damaged_case& c) { return os << c.label; }

class DamagedGame : public ::testing::TestWithParam<damaged_case> {};

// The order matters: build the game, damage it, take the snapshot, then run. The snapshot
// therefore holds the damaged bytes, and the run has to leave even those as they are.
TEST_P(DamagedGame, ReportsAndKeepsTheGame) {
  const damaged_case& c = GetParam();
  temp_dir dir;
  // These exist before the damage step because a case may put something in them, such as the link
  // in OUT.
  fs::create_directories(dir.file("G"));
  fs::create_directories(dir.file("OUT"));
  fs::create_directories(dir.file("tmp"));
  game_spec g;
  g.strings({"zero", "one", "two"});
  g.add("SWORD", "ITM", "sword bytes");
  // Both bows go into Packed.bif, while SWORD names no archive and stays readable whatever a case
  // does to that file.
  g.add("BOW", "ITM", "bow bytes", "data\\Packed.bif");
  g.add("BOW2", "ITM", "bow bytes", "data\\Packed.bif");
  g.add_archive({.key_name = "data\\Packed.bif", .compressed = true});
  add_demo_dialogues(g);
  g.build(dir.file("G"));
  c.damage(dir);
  std::map<std::string, std::string> before;
  // rfind with position 0 is a prefix test. It leaves out OUT, tmp and the input files, which may
  // change; comparing the two maps shows changed, added and removed game files alike.
  for (const auto& [path, bytes] : dir.snapshot())
    if (path.rfind("G/", 0) == 0)
      before[path] = bytes;
  const run_result r = run_tavik(dir.path(), c.args, with_env({{"TEMP", dir.file("tmp")}}));
  EXPECT_THAT(r.out, HasSubstr(c.message)) << r.out;
  std::map<std::string, std::string> after;
  for (const auto& [path, bytes] : dir.snapshot())
    if (path.rfind("G/", 0) == 0)
      after[path] = bytes;
  EXPECT_EQ(after, before);
  c.check(dir, r.out);
}

INSTANTIATE_TEST_SUITE_P(Hostile, DamagedGame, ::testing::ValuesIn(damaged_cases()),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace tavik::testing
