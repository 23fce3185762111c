// The string and resource query tools end to end: --string, --strfind,
// --list-biffs, --list-files, --biff, --biff-type/--biff-str/--biff-name,
// --biff-get(-rest) and the text output channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/log.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The output after the start-up lines (version, KEY and TLK messages).
std::string after_loading(const std::string& out) {
  // The last loading message ends with this text, so the search runs from the back and everything
  // up to and including the marker is dropped. The marker is 15 characters long with its newline,
  // hence the 15 below. Output without the marker comes back whole, so a failed start shows in
  // full in the comparison.
  const auto at = out.rfind("string entries\n");
  return at == std::string::npos ? out : out.substr(at + 15);
}

// GoogleTest makes a new fixture object for each test, so changes to plan and files in dir stay
// within one test. A change to plan has to come before run(), which turns the plan into files.
class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Strings are numbered by position from 0, so "GOODBYE" is string 1 and "nothing" is string 4.
    plan.strings({"Hello there", "GOODBYE", "line one\r\nline two", "hello again", "nothing"});
    plan.dialog[1].sound = "BYE01";
    // The four bytes after "#name" are a little-endian string number: 3 here, at offset 14, and 1
    // in SWORD, at offset 19. BiffSearch hands those offsets to --biff-name. The s suffix is
    // needed because a plain literal would be cut at its first zero byte.
    plan.add("AR0100", "ARE", "area one #name" + "\x03\x00\x00\x00"s, "data\\Areas.bif");
    plan.add("ar0101", "ARE", "lower case name", "data\\Areas.bif");
    plan.add("AR0200", "ARE", "area two", "data\\Areas.bif");
    plan.add("SWORD", "ITM", "a blade named #name" + "\x01\x00\x00\x00"s);
    plan.add("BOW", "ITM", "a bow");
    plan.add_tileset("AR0100", std::string(10, 't'), 5, "data\\Areas.bif");
    plan.add_override("ONLYOVR", "ITM", "override only");
  }
  // Builds the game anew on each call, from plan as it stands at that moment, then runs the
  // program in that folder.
  run_result run(const std::vector<std::string>& args) {
    plan.build(dir.path());
    return run_tavik(dir.path(), args);
  }
  temp_dir dir;
  game_spec plan;
};

TEST_F(Queries, StringsInReverseOrderOfTheCommandLine) {
  // String 99 is past the five strings of the plan and yields a placeholder text, after which the
  // other two are still printed.
  const run_result r = run({"--string", "1", "--string", "0", "--string", "99"});
  EXPECT_EQ(after_loading(r.out),
            "String #99 is <Invalid Strref 99>\nString #0 is ~Hello there~\n"
            "String #1 is ~GOODBYE~ [BYE01]\n");
}

TEST_F(Queries, StringsWithAFemaleTable) {
  // The female table starts as a full copy, so only string 0 differs between the two. That string
  // is printed twice with its gender marks, while string 1, equal in both, appears once and
  // unmarked.
  plan.dialogf = plan.dialog;
  (*plan.dialogf)[0].text = "Hello, lady";
  const run_result r = run({"--string", "1", "--string", "0"});
  EXPECT_EQ(after_loading(r.out),
            "String #0 is ~Hello there~ (MALE)\nString #0 is ~Hello, lady~ (FEMALE)\n"
            "String #1 is ~GOODBYE~ [BYE01]\n");
}

TEST_F(Queries, StrfindPrintsEachMatchOnceInOrder) {
  // Strings 0 and 3 match HELLO whatever the case, and string 1 ends in "bye". The middle pattern
  // finds "th" in strings 0 and 4 and "two" in string 2. String 0 thus matches two patterns but
  // must be printed once.
  const run_result r = run({"--strfind", "HELLO", "--strfind", "t[wh]o*", "--strfind", "bye$"});
  EXPECT_EQ(after_loading(r.out),
            "String #0 is ~Hello there~\nString #1 is ~GOODBYE~ [BYE01]\n"
            "String #2 is ~line one\r\nline two~\nString #3 is ~hello again~\n"
            "String #4 is ~nothing~\n");
}

TEST_F(Queries, StrfindLiteralAndRegexAgree) {
  // "lo aG" holds no pattern characters, while the brackets in "lo a[G]" make the same search a
  // real regular expression. Both must ignore case and give the same result.
  const run_result literal = run({"--strfind", "lo aG"});
  EXPECT_EQ(after_loading(literal.out), "String #3 is ~hello again~\n");
  const run_result regex = run({"--strfind", "lo a[G]"});
  EXPECT_EQ(after_loading(regex.out), "String #3 is ~hello again~\n");
  // Two bytes, \r\n, stand between "one" and "line" in string 2, and a single dot cannot cover
  // both.
  const run_result line = run({"--strfind", "one.line"});
  EXPECT_EQ(after_loading(line.out), "");
}

// Texts laid out out of order and sharing bytes; a hit that spans two
// texts matches neither.
TEST_F(Queries, StrfindLiteralOverAnyTextLayout) {
  std::string table =
      tlk_file_bytes({tlk_text("xx"), tlk_text("xx"), tlk_text("xx"), tlk_text("xx")});
  const std::string data = "abcdKEYxyz";
  // A TLK file has an 18-byte header and 26 bytes per entry, so this cuts the table at byte 122,
  // dropping the "xx" texts. The shared bytes of data then begin exactly where the text area does.
  table.resize(18 + 26 * 4);
  table += data;
  // Offset and length are the last two 4-byte fields of an entry, at 18 and 22. The braces build a
  // string of four characters, zeros included, with the value in the low byte, so it has to stay
  // small.
  const auto set_range = [&](int entry, int offset, int length) {
    table.replace(18 + 26 * entry + 18, 4, std::string{static_cast<char>(offset), 0, 0, 0});
    table.replace(18 + 26 * entry + 22, 4, std::string{static_cast<char>(length), 0, 0, 0});
  };
  // Entry 0 points behind the bytes of the later entries, and entry 3 overlaps both "cd" and
  // "KEYxyz". "BC" occurs in data only across the border of "ab" and "cd", so it must not be
  // reported.
  set_range(0, 4, 6);  // "KEYxyz"
  set_range(1, 0, 2);  // "ab"
  set_range(2, 2, 2);  // "cd"
  set_range(3, 3, 4);  // "dKEY"
  // The handmade table goes in after the build, and the program is started through run_tavik,
  // because run() would build the game a second time.
  plan.build(dir.path());
  dir.write("dialog.tlk", table);
  const run_result r = run_tavik(dir.path(), {"--strfind", "key", "--strfind", "BC"});
  EXPECT_EQ(after_loading(r.out), "String #0 is ~KEYxyz~\nString #3 is ~dKEY~\n");
}

// Enough hits that the output leaves in several blocks: every line once,
// in number order, none cut at a block's edge.
TEST_F(Queries, StrfindPrintsManyHitsExactly) {
  std::vector<std::string> texts;
  std::string expected;
  // Two of three texts match, 2,666 in all, and every seventh string has a sound. String 7 is
  // therefore expected with " [S7]", while string 21 has a sound but no match and must not appear.
  for (int i = 0; i < 4000; ++i) {
    texts.push_back(i % 3 == 0 ? util::format("no match here, number %d", i)
                               : util::format("%d: a blade of the SWORD COAST, line %d", i, i));
    if (i % 3 != 0)
      expected += util::format("String #%d is ~%s~%s\n", i, texts.back(),
                               i % 7 == 0 ? util::format(" [S%d]", i) : "");
  }
  plan.strings(texts);
  // The sounds are set by index into plan.dialog, so strings() has to fill the table first.
  for (int i = 0; i < 4000; i += 7)
    plan.dialog[static_cast<std::size_t>(i)].sound = util::format("S%d", i);
  const run_result r = run({"--strfind", "sword coast"});
  // Guards the test itself: with shorter or fewer texts the comparison could pass without the
  // output ever crossing a block's edge.
  ASSERT_GT(expected.size(), 2u * 65536);  // more than two blocks of 64 KB
  EXPECT_EQ(after_loading(r.out), expected);
}

// Only DIALOG.TLK is searched, and a hit shows its male text alone.
TEST_F(Queries, StrfindSearchesTheMaleTableOnly) {
  plan.dialogf = plan.dialog;
  (*plan.dialogf)[0].text = "Hello, lady";
  (*plan.dialogf)[4].text = "a lady's text";
  // "lady" occurs in female texts alone and must find nothing. String 0 is found by "hello" and
  // printed without a (MALE) mark, although its female text differs.
  const run_result r = run({"--strfind", "lady", "--strfind", "hello"});
  EXPECT_EQ(after_loading(r.out), "String #0 is ~Hello there~\nString #3 is ~hello again~\n");
}

// Texts in a Windows code page: bytes 0x80 and above are printed as they
// are, found by a literal around them and by a pattern that holds them.
TEST_F(Queries, StrfindPrintsHighBytesExactly) {
  const std::string cafe = "Caf\xe9 \x93Sword\x94 \xff\xfe\x80";
  // The last text is split in two literals because a hex escape takes in all hex digits that
  // follow it: "\xe9e" would be read as one escape.
  plan.strings({"plain", cafe,
                "\xc9p\xe9"
                "e \x85"});
  const std::string shown = "String #1 is ~" + cafe + "~\n";
  EXPECT_EQ(after_loading(run({"--strfind", "sword"}).out), shown);
  // The lower case s must still match the S of "Sword" when bytes above 0x80 stand before it in
  // the pattern.
  EXPECT_EQ(after_loading(run({"--strfind", "f\xe9 \x93s"}).out), shown);
  EXPECT_EQ(after_loading(run({"--strfind", "\xc9p"}).out),
            "String #2 is ~\xc9p\xe9"
            "e \x85~\n");
}

TEST_F(Queries, ListingsGoToTheTextChannel) {
  // With --textout given twice, the later file receives the listings and the earlier one reads
  // back empty. The archive is named in lower case here but is reported as the KEY spells it.
  const run_result r = run({"--textout", "first.txt", "--textout", "out.txt", "--list-biffs",
                            "--list-files", "--biff", "data\\areas.bif"});
  EXPECT_EQ(dir.read("first.txt"), "");
  const std::string out = dir.read("out.txt");
  EXPECT_THAT(out, HasSubstr("[data\\Areas.bif]\t"));
  EXPECT_THAT(out, HasSubstr(" bytes,   1 locations\n[data\\DEFAULT.bif]\t"));
  EXPECT_THAT(out,
              HasSubstr("AR0100.ARE\nar0101.ARE\nAR0200.ARE\nSWORD.ITM\nBOW.ITM\nAR0100.TIS\n"));
  // Tilesets are numbered apart from ordinary files, which is why ar0101.ARE and AR0100.TIS both
  // have index 1.
  EXPECT_THAT(out, HasSubstr("[data\\Areas.bif] contains   AR0100.ARE at index 0\n"
                             "[data\\Areas.bif] contains   ar0101.ARE at index 1\n"
                             "[data\\Areas.bif] contains   AR0200.ARE at index 2\n"
                             "[data\\Areas.bif] contains   AR0100.TIS at index 1\n"));
  // SWORD.ITM is in the other archive. The check includes " at" because the bare name does appear
  // in the --list-files part of the same output.
  EXPECT_THAT(out, Not(HasSubstr("SWORD.ITM at")));
}

TEST_F(Queries, TextappAppends) {
  dir.write("out.txt", "before\n");
  run({"--textapp", "out.txt", "--list-files"});
  EXPECT_THAT(dir.read("out.txt"), ::testing::StartsWith("before\nAR0100.ARE\n"));
}

// A missing --textapp file is created as an ordinary file, like --textout's:
// never executable, never writable by others.
TEST_F(Queries, TextOutputFilesAreCreatedAsOrdinaryFiles) {
  // The program inherits the umask, so fixing it makes the expected mode the same on any machine:
  // 0666 without 022 is 0644. The old mask is put back before the assertions, since a failing
  // ASSERT leaves the test at once.
  const mode_t mask = ::umask(022);
  run({"--textapp", "new.txt", "--textout", "plain.txt", "--list-files"});
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir.path() + "/plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Queries, BiffSearch) {
  // A resource is reported when it has one of the types and matches one of the strings. "^area" is
  // tied to the start of the contents, and "a bow" matches neither string.
  const run_result r = run({"--textout", "o.txt", "--biff-type", "itm", "--biff-type", "ARE",
                            "--biff-str", "BLADE", "--biff-str", "^area"});
  // Names are right-aligned to 12 characters, enough for an eight-letter name, a dot and an
  // extension. Matches come in archive order, not in the order of the options.
  EXPECT_EQ(dir.read("o.txt"),
            "  AR0100.ARE in [data\\Areas.bif] matches\n"
            "  AR0200.ARE in [data\\Areas.bif] matches\n"
            "   SWORD.ITM in [data\\DEFAULT.bif] matches\n");
  // ar0101.ARE, stored in lower case, cannot be found: skipped without a word.
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
  EXPECT_THAT(r.out, Not(HasSubstr("ar0101")));
  // The number read at offset 14 of AR0100.ARE is 3, so string 3 is shown beside the match.
  run({"--textout", "n.txt", "--biff-type", "ARE", "--biff-str", "#name", "--biff-name", "14"});
  EXPECT_EQ(dir.read("n.txt"), "  AR0100.ARE in [data\\Areas.bif] matches [hello again]\n");
  run({"--textout", "m.txt", "--biff-type", "ITM", "--biff-str", "#name", "--biff-name", "19"});
  EXPECT_EQ(dir.read("m.txt"), "   SWORD.ITM in [data\\DEFAULT.bif] matches [GOODBYE]\n");
}

TEST_F(Queries, BiffSearchNeedsBothOptions) {
  const run_result r = run({"--biff-type", "ITM"});
  EXPECT_EQ(after_loading(r.out),
            "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  const run_result bad = run({"--biff-type", "XYZ", "--biff-str", "a"});
  EXPECT_EQ(after_loading(bad.out),
            "ERROR: unknown resource extension [XYZ]\n\nERROR: Not_found\n");
}

TEST_F(Queries, BiffGetExtractsByPrefixInReverseOrder) {
  dir.write("o/keep", "");
  const run_result r = run({"--out", "o", "--biff-get", "sword", "--biff-get", "ar01"});
  // A BIFF holds a 20-byte header, 16 bytes per file entry and 20 per tileset entry. Areas.bif is
  // thus 20 + 3*16 + 20 + 18 + 15 + 8 + 10 = 139 bytes, and DEFAULT.bif 20 + 2*16 + 23 + 5 = 80.
  // The failure on ar0101.ARE does not stop the extraction of the tileset after it.
  EXPECT_EQ(after_loading(r.out),
            "[./data/Areas.bif] 139 bytes, 3 file entries, 1 tileset entries\n"
            "[o/AR0100.ARE] 18 bytes, created from [./data/Areas.bif]\n"
            "[ar0101.ARE] Failure(\"resource AR0101.ARE not found\")\n"
            "[o/AR0100.TIS] 10 bytes, created from [./data/Areas.bif]\n"
            "[./data/DEFAULT.bif] 80 bytes, 2 file entries, 0 tileset entries\n"
            "[o/SWORD.ITM] 23 bytes, created from [./data/DEFAULT.bif]\n");
  EXPECT_EQ(dir.read("o/AR0100.TIS"), std::string(10, 't'));
}

TEST_F(Queries, BiffGetFallsBackToThePatternItself) {
  // The names are handled from last to first. "SWORD\.ITM" matches as a pattern, "[bad" does not
  // compile, and the other two match nothing in the archives and are then looked up as plain
  // resource names. That finds ONLYOVR.ITM in the override folder, and the output keeps the
  // spelling of the argument.
  const run_result r = run({"--biff-get-rest", "onlyovr.itm", "NOSUCH.ITM", "[bad", "SWORD\\.ITM"});
  EXPECT_EQ(after_loading(r.out),
            "[./data/DEFAULT.bif] 80 bytes, 2 file entries, 0 tileset entries\n"
            "[./SWORD.ITM] 23 bytes, created from [./data/DEFAULT.bif]\n"
            "ERROR: bad regular expression [[bad]: unmatched [\n"
            "[NOSUCH.ITM] Failure(\"resource NOSUCH.ITM not found\")\n"
            "[./onlyovr.itm] 13 bytes, created from [./override/ONLYOVR.ITM]\n");
  EXPECT_EQ(r.exit_code, 1);
  const run_result ok = run({"--biff-get-rest", "onlyovr.itm", "NOSUCH.ITM"});
  EXPECT_EQ(after_loading(ok.out),
            "[NOSUCH.ITM] Failure(\"resource NOSUCH.ITM not found\")\n"
            "[./onlyovr.itm] 13 bytes, created from [./override/ONLYOVR.ITM]\n");
  EXPECT_EQ(dir.read("onlyovr.itm"), "override only");
}

TEST_F(Queries, SearchPathComesBeforeOverride) {
  dir.write("mods/b/SWORD.ITM", "from b");
  dir.write("mods/a/BOW.ITM", "from a");
  dir.write("mods/b/BOW.ITM", "from b");
  dir.write("o/keep", "");
  // BOW.ITM is in both search folders and the first one given wins. SWORD.ITM is only in the
  // second, which still comes before the copy in DEFAULT.bif. ONLYOVR.ITM is in neither and is
  // taken from override.
  const run_result r = run({"--search", "mods/a", "--search", "mods/b", "--out", "o",
                            "--biff-get-rest", "SWORD.ITM", "BOW.ITM", "ONLYOVR.ITM"});
  EXPECT_EQ(dir.read("o/SWORD.ITM"), "from b");
  EXPECT_EQ(dir.read("o/BOW.ITM"), "from a");
  EXPECT_EQ(dir.read("o/ONLYOVR.ITM"), "override only");
  EXPECT_THAT(r.out, HasSubstr("[o/BOW.ITM] 6 bytes, created from [mods/a/BOW.ITM]\n"));
}

// Extracting into the override folder, spelled otherwise than the loader's
// "./override": a later name finds the file an earlier one wrote.
TEST_F(Queries, BiffGetIntoOverrideSeesItsOwnFiles) {
  const std::string written = dir.path() + "/OVERRIDE/SWORD.ITM";
  const run_result r =
      run({"--out", dir.path() + "/OVERRIDE", "--biff-get-rest", "sword.itm", "SWORD.ITM"});
  // The archive is announced once, as only the first extraction reads it. The second one reads and
  // rewrites the very file that the first one made, and the contents must survive that.
  EXPECT_EQ(after_loading(r.out),
            "[./data/DEFAULT.bif] 80 bytes, 2 file entries, 0 tileset entries\n[" + written +
                "] 23 bytes, created from [./data/DEFAULT.bif]\n[" + written +
                "] 23 bytes, created from [./override/SWORD.ITM]\n");
  EXPECT_EQ(dir.read("override/SWORD.ITM"), "a blade named #name\x01"s + std::string(3, '\0'));
  // The output has to land in the existing override folder, not in a second one whose name differs
  // only in case.
  EXPECT_FALSE(dir.exists("OVERRIDE"));
}

TEST_F(Queries, BiffGetNeverWritesOutsideTheOutputDirectory) {
  // These names come from the game's own KEY, not from the command line. Both kinds of slash have
  // to count as separators, even where a backslash is an ordinary character in file names.
  plan.add("..\\EVIL", "ITM", "evil", "data\\DEFAULT.bif");
  plan.add("a/b", "ITM", "evil", "data\\DEFAULT.bif");
  dir.write("out/keep", "");
  const run_result r = run({"--out", "out", "--biff-get", "..", "--biff-get", "a"});
  EXPECT_THAT(r.out, HasSubstr("[a/b.ITM] Failure(\"[a/b.ITM] would be written outside the "
                               "output directory\")\n"));
  // The name is printed raw in the brackets and escaped inside Failure("..."), so its one
  // backslash is doubled there.
  EXPECT_THAT(r.out, HasSubstr("[..\\EVIL.ITM] Failure(\"[..\\\\EVIL.ITM] would be written "
                               "outside the output directory\")\n"));
  EXPECT_FALSE(dir.exists("EVIL.ITM"));
  EXPECT_FALSE(dir.exists("out/a"));
}

}  // namespace
}  // namespace tavik::testing
