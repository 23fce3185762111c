// Loading a game end to end: which directory is used, the failures when the
// KEY or DIALOG.TLK is missing, --nogame, --tlkin/--ftlkin, TLK arguments,
// CD directories, the temporary archive of a BIFC, and game folders copied
// from Windows whose file names differ in case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// SWORD names no archive and lands in data\DEFAULT.bif, BOW in data\Second.bif, so a KEY built
// from this lists 2 BIFFs and 2 resources. That split lets a test move, compress or damage one
// archive and leave the other alone. The game comes back by value, so a test changes its own copy.
game_spec small_game() {
  game_spec g;
  g.strings({"zero", "one", "two"});
  g.add("SWORD", "ITM", "sword bytes");
  g.add("BOW", "ITM", "bow bytes", "data\\Second.bif");
  return g;
}

TEST(GameLoad, GameOptionWinsOverTheCurrentDirectory) {
  temp_dir dir;
  game_spec here = small_game();
  // The new list takes the place of the three strings from small_game, which is why string 0 is
  // expected to read as this text.
  here.strings({"current directory"});
  here.build(dir.path());
  std::filesystem::create_directories(dir.file("other"));
  game_spec there = small_game();
  there.strings({"from --game"});
  there.build(dir.file("other"));
  const run_result r = run_tavik(dir.path(), {"--game", "other", "--string", "0"});
  EXPECT_THAT(r.out, HasSubstr("[other/chitin.key] 2 BIFFs, 2 resources\n"));
  EXPECT_THAT(r.out, HasSubstr("String #0 is ~from --game~\n"));
  const run_result plain = run_tavik(dir.path(), {"--string", "0"});
  EXPECT_THAT(plain.out, HasSubstr("[./chitin.key] 2 BIFFs, 2 resources\n"));
  EXPECT_THAT(plain.out, HasSubstr("String #0 is ~current directory~\n"));
}

TEST(GameLoad, GameDirectoryInAnyCase) {
  temp_dir dir;
  std::filesystem::create_directories(dir.file("MyGame"));
  game_spec g = small_game();
  g.key_file = "Chitin.Key";
  g.build(dir.file("MyGame"));
  // The folder is MyGame and the KEY Chitin.Key, yet the message shows the path as it was asked
  // for, mygame/chitin.key. BOW.ITM is written to the working directory, not to the game folder.
  const run_result r =
      run_tavik(dir.path(), {"--game", "mygame", "--string", "2", "--biff-get", "BOW.ITM"});
  EXPECT_THAT(r.out, HasSubstr("[mygame/chitin.key] 2 BIFFs, 2 resources\n"));
  EXPECT_THAT(r.out, HasSubstr("String #2 is ~two~\n"));
  EXPECT_EQ(dir.read("BOW.ITM"), "bow bytes");
}

// Without --game the default search list is tried and listed.
TEST(GameLoad, MissingKeyListsEveryDirectory) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--string", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Unable to find CHITIN.KEY in:\n\t.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"Unable to find CHITIN.KEY: run me in your main "
                               "BGII directory\")\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("String #")));
}

// A folder named with --game that has no CHITIN.KEY is one error naming it,
// even when the current directory holds a game.
TEST(GameLoad, NamedGameWithoutKeyIsOneErrorNamingIt) {
  temp_dir dir;
  small_game().build(dir.path());
  std::filesystem::create_directories(dir.file("a"));
  // Folder a exists but is empty and b does not exist; both count as folders without a KEY. The
  // expected message names them in reverse order of the options, [b] before [a].
  const run_result r = run_tavik(dir.path(), {"--game", "a", "--game", "b", "--string", "0"});
  EXPECT_EQ(r.exit_code, 1);
  // Drops the first line of output and compares the rest exactly, so a second error or a printed
  // string would fail here. With no line break at all find gives npos, npos + 1 wraps to 0, and
  // the whole output is compared.
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "\nERROR: Failure(\"no CHITIN.KEY in the game folder [b], [a] that --game names\")\n");
}

TEST(GameLoad, MissingDialogTlkFails) {
  temp_dir dir;
  small_game().build(dir.path());
  std::filesystem::remove(dir.file("dialog.tlk"));
  const run_result r = run_tavik(dir.path(), {"--string", "0"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Unable to find DIALOG.TLK in:\n\t./dialog.tlk\n\nPlease "
                               "run this program in your main BGII directory.\n"));
  EXPECT_THAT(r.out, HasSubstr("\nERROR: Failure(\"Unable to find DIALOG.TLK\")\n"));
}

TEST(GameLoad, NoGameUsesOnlyTheNamedTable) {
  temp_dir dir;
  dir.write("mine.tlk", tlk_file_bytes({tlk_text("mine")}));
  const run_result none = run_tavik(dir.path(), {"--nogame", "--string", "0"});
  EXPECT_THAT(none.out, HasSubstr("String #0 is <Invalid Strref 0>\n"));
  const run_result named =
      run_tavik(dir.path(), {"--nogame", "--tlkin", "mine.tlk", "--string", "0"});
  EXPECT_THAT(named.out, HasSubstr("String #0 is ~mine~\n"));
  const run_result argument = run_tavik(dir.path(), {"--nogame", "mine.tlk", "--string", "0"});
  EXPECT_THAT(argument.out, HasSubstr("String #0 is ~mine~\n"));
}

TEST(GameLoad, TlkInAndFtlkInReplaceTheGameTables) {
  temp_dir dir;
  small_game().build(dir.path());
  dir.write("m.tlk", tlk_file_bytes({tlk_text("male")}));
  dir.write("f.tlk", tlk_file_bytes({tlk_text("female")}));
  // String 0 of the game is zero, so male and female can come only from the two options. With a
  // second table loaded the string is printed twice, male text first, with a suffix that
  // single-table runs lack.
  const run_result r =
      run_tavik(dir.path(), {"--tlkin", "m.tlk", "--ftlkin", "f.tlk", "--string", "0"});
  EXPECT_THAT(r.out, HasSubstr("String #0 is ~male~ (MALE)\nString #0 is ~female~ (FEMALE)\n"));
}

TEST(GameLoad, ArchivesAreFoundOnCdPathsFromIniFiles) {
  temp_dir dir;
  game_spec g = small_game();
  // The KEY still says data\Second.bif while the file lies under cds/two, so a lookup in the game
  // folder finds nothing and the CD paths have to be searched.
  g.add_archive({.key_name = "data\\Second.bif", .path = "cds/two/data/Second.bif"});
  // CD1 is a plain path and CD2 has a semicolon on each side; the expected log shows both paths
  // without semicolons. The archive is in CD2's folder.
  g.files["baldur.ini"] = "[Alias]\r\nHD0:=x\r\nCD1:=" + dir.file("cds/one") + "\r\nCD2:=;" +
                          dir.file("cds/two") + ";\r\n";
  g.build(dir.path());
  const run_result r = run_tavik(dir.path(), {"--log", "run.log", "--biff-get", "BOW.ITM"});
  EXPECT_EQ(dir.read("BOW.ITM"), "bow bytes");
  const std::string log = dir.read("run.log");
  EXPECT_THAT(log, HasSubstr("Possible CD Path: [" + dir.file("cds/one") +
                             "]\nPossible CD Path: [" + dir.file("cds/two") + "]\n"));
  // Listed in reverse order of appearance: two is tried first.
  EXPECT_THAT(log, HasSubstr("BIFF may be in hard-drive CD-path [" + dir.file("cds/two") +
                             "/data/Second.bif]\nBIFF may be in hard-drive CD-path [" +
                             dir.file("cds/one") + "/data/Second.bif]\n"));
  EXPECT_THAT(r.out, HasSubstr("[./BOW.ITM] 9 bytes, created from [./data/Second.bif]\n"));
}

TEST(GameLoad, CompressedArchiveLeavesNoTemporaryFile) {
  temp_dir dir;
  temp_dir tmp;
  game_spec g = small_game();
  // Chunks of 5 bytes make the 11 bytes of the sword span at least three of them, so the
  // extraction depends on joining blocks in order.
  g.add_archive({.key_name = "data\\DEFAULT.bif", .compressed = true, .chunk_size = 5});
  g.build(dir.path());
  run_options options;
  // A second temporary folder takes the unpacked archive, so a leftover shows up there and cannot
  // be confused with files of the game.
  options.env["TEMP"] = tmp.path();
  const run_result r = run_tavik(dir.path(), {"--biff-get", "SWORD.ITM"}, options);
  EXPECT_EQ(dir.read("SWORD.ITM"), "sword bytes");
  EXPECT_THAT(r.out, HasSubstr(" creating temp file\n"));
  EXPECT_THAT(r.out, HasSubstr(" removing temp file\n"));
  // The empty folder means something because the two messages above show that a file was made and
  // removed.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// A game folder as copied from Windows: every name in other letter cases
// than the program asks for.
TEST(GameLoad, MixedCaseFolderIsReadAndWritten) {
  temp_dir dir;
  game_spec g = small_game();
  g.key_file = "CHITIN.KEY";
  g.dialog_file = "Dialog.tlk";
  g.dialogf_file = "DialogF.TLK";
  g.dialogf = std::vector<tlk::tlk_entry>{tlk_text("fzero"), tlk_text("fone"), tlk_text("ftwo")};
  g.override_dir = "Override";
  g.add_override("Shield", "Itm", "override shield");
  g.add_archive({.key_name = "data\\DEFAULT.bif", .path = "Data/default.BIF"});
  g.add_archive({.key_name = "data\\Second.bif", .compressed = true, .path = "Data/SECOND.bif"});
  g.files["Baldur.INI"] = "CD1:=C:\\nowhere\r\n";
  g.build(dir.path());
  dir.write("Merge.Tlk", tlk_file_bytes({tlk_text("merged")}));
  // merge.tlk and dialog.tlk are asked for in lower case while the disk has Merge.Tlk and
  // Dialog.tlk. Merging replaces string 0 alone, because the merged table has one entry; string 1
  // therefore still reads one.
  const run_result r =
      run_tavik(dir.path(), {"--string", "1", "--tlkmerge", "./merge.tlk", "--tlkout", "dialog.tlk",
                             "--biff-get-rest", "SWORD.ITM", "BOW.ITM", "SHIELD.ITM"});
  EXPECT_THAT(r.out, HasSubstr("String #1 is ~one~ (MALE)\nString #1 is ~fone~ (FEMALE)\n"));
  EXPECT_EQ(dir.read("SWORD.ITM"), "sword bytes");
  EXPECT_EQ(dir.read("BOW.ITM"), "bow bytes");
  EXPECT_EQ(dir.read("SHIELD.ITM"), "override shield");
  EXPECT_THAT(r.out, HasSubstr("created from [./override/SHIELD.ITM]"));
  // The write replaced Dialog.tlk instead of adding a second dialog.tlk.
  EXPECT_FALSE(dir.exists("dialog.tlk"));
  EXPECT_EQ(dir.read("Dialog.tlk"),
            tlk_file_bytes({{.flags = 1, .sound = "", .volume = 0, .pitch = 0, .text = "merged"},
                            tlk_text("one"),
                            tlk_text("two")}));
}

}  // namespace
}  // namespace tavik::testing

namespace tavik::testing {
namespace {

// Damaged game files end the run (or the one extraction) with a message;
// the binary never crashes. One field of a valid file is damaged per case.
struct damaged_file {
  const char* label;
  std::string file;
  std::size_t offset;  // npos: cut the file to `length`
  // Written over the file at offset; unused when the file is cut.
  std::string bytes;
  std::size_t length;
  std::string expected;
};

TEST(GameLoad, DamagedFilesFailCleanly) {
  using namespace std::string_literals;
  // The s suffix matters in the binary rows: without it the literal ending in a zero byte would be
  // read as a C string and lose that byte, leaving three bytes to write instead of four.
  const std::vector<damaged_file> cases = {
      {"KEY signature", "chitin.key", 0, "KEY V9  ", 0,
       "\nERROR: Failure(\"not a valid KEY file (wrong sig)\")\n"},
      {"KEY cut", "chitin.key", std::string::npos, "", 30, "KEY archive table runs past"},
      {"TLK table cut", "dialog.tlk", std::string::npos, "", 40,
       "ERROR unmarshaling TLK file [./dialog.tlk]\nERROR: Failure(\"TLK entry table runs past"},
      {"BIFF signature", "data/DEFAULT.bif", 0, "JUNK", 0,
       "[SWORD.ITM] Failure(\"BIFF file signature unsupported: JUNKV1  \")\n"},
      {"BIFF table offset", "data/DEFAULT.bif", 16, "\xff\xff\xff\x0f"s, 0,
       "[SWORD.ITM] Failure(\"BIFF tables end at"},
      {"BIFF data offset", "data/DEFAULT.bif", 24, "\xff\xff\xff\x0f"s, 0,
       "ERROR: BIFF [./data/DEFAULT.bif]: unable to extract file 0\n[SWORD.ITM] Failure("},
      {"BIFC chunk size", "data/Second.bif", 16, "\xff\xff\xff\x00"s, 0,
       "[BOW.ITM] Invalid_argument(\"Gz.uncompress\")\n"},
  };
  for (const damaged_file& c : cases) {
    temp_dir dir;
    game_spec g = small_game();
    g.add_archive({.key_name = "data\\Second.bif", .compressed = true});
    g.build(dir.path());
    std::string bytes = dir.read(c.file);
    // A cut shortens the file; otherwise as many bytes are taken out as are put in, so the file
    // keeps its size and later offsets still hold.
    if (c.offset == std::string::npos)
      bytes.resize(c.length);
    else
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    dir.write(c.file, bytes);
    // Both resources are requested so that damage to either archive is met. A KEY or TLK fault
    // stops the run before that, while an archive fault is reported against its own resource. The
    // exit code is 1 in both cases.
    const run_result r = run_tavik(dir.path(), {"--biff-get-rest", "SWORD.ITM", "BOW.ITM"});
    EXPECT_EQ(r.exit_code, 1) << c.label;
    EXPECT_THAT(r.out, HasSubstr(c.expected)) << c.label << "\n" << r.out;
  }
}

}  // namespace
}  // namespace tavik::testing
