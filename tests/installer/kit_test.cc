// ADD_KIT and ADD_MUSIC on tables shaped like a game's: one kit checked cell
// by cell, two kits in a row, the presence check, missing optional tables,
// the row and column failures, and a music track.
#include "installer/kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/var.h"
#include "installer/action_support.h"
#include "support/install_fixture.h"
#include "support/kit_tables.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;
using testing::table_text;

// Games built by kit_game(), some of them changed first, are given script text through
// run_actions, and the tests then check the tables written under override, the messages and
// failure returned, and the variable named after the kit or song. Expected tables mostly come from
// the original table text plus the new row or column, split by the same line and field helpers as
// the written ones. Variables outlast a run, so the fixtures clear them before each test.
const std::string kKitFile = "KIT V1 duelist abilities\r\n";

testing::game_spec kit_game() {
  testing::game_spec g;
  g.strings({"zero", "one", "two"});  // the kit's three new strings get 3, 4 and 5
  testing::add_kit_tables(g);
  testing::add_song_list(g);
  g.files["mod/kits/b_duel.2da"] = kKitFile;
  g.files["mod/kits/b_fenc.2da"] = "KIT V1 fencer\r\n";
  g.files["mod/music/song.mus"] = "MUS song";
  g.files["music/THEME01.mus"] = "MUS theme";
  return g;
}

// The pieces are copied into strings of their own, so the result may outlive the text, which
// callers often pass as a temporary.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (const auto l : detail::table_lines(text))
    out.emplace_back(l);
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  for (const auto f : detail::line_fields(line))
    out.emplace_back(f);
  return out;
}

class Kit : public ::testing::Test {
 protected:
  // A %DUELIST% left by an earlier test would hide a kit that set no variable, and would break the
  // tests that expect it unset.
  void SetUp() override { var::clear_variables(); }
  void TearDown() override { var::clear_variables(); }
};

// Every table that gains a row: the old lines, then the kit's row.
TEST_F(Kit, AppendsOneRowToEachRowTable) {
  install_fixture f(kit_game());
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da"));
  ASSERT_EQ(r.failure, "") << r.printed;
  // The KITLIST row begins with its row number, 4, followed by the name, the three new strings 3,
  // 4 and 5 and the kit file's name without extension. The rows of the last two tables start with
  // a number of their own and then refer to the kit by that same 4.
  const std::map<std::string, std::string> new_rows = {
      {"KITLIST.2DA", "4  DUELIST 3 4 5 B_DUEL 9 0x00004000 2"},
      {"CLASWEAP.2DA", "DUELIST  1 1 0 1 1 1 1"},
      {"ABCLASRQ.2DA", "DUELIST  11 13 9 3 3 3"},
      {"ABCLSMOD.2DA", "DUELIST  1 0 0 0 0 -1"},
      {"ABDCDSRQ.2DA", "DUELIST  15 15 0 0 0 0"},
      {"ABDCSCRQ.2DA", "DUELIST  17 17 0 0 0 0"},
      {"ALIGNMNT.2DA", "DUELIST  1 1 1 1 1 1 0 0 0"},
      {"DUALCLAS.2DA", "DUELIST  0 1 1 0 0 0"},
      {"LUABBR.2DA", "DUELIST     Fd"},
      {"KITTABLE.2DA", "3  4"},
      {"K_FI_EL.2DA", "2  4"},
  };
  for (const auto& [table, row] : new_rows) {
    std::vector<std::string> expected = lines_of(table_text(table));
    expected.push_back(row);
    const std::string written = f.dir().read("override/" + table);
    EXPECT_EQ(lines_of(written), expected) << table;
    // Only the first line end is looked at. A text without any line end fails too, as npos + 1
    // wraps round to 0.
    EXPECT_EQ(written.find('\n'), written.find('\r') + 1) << table << ": CR LF line ends";
  }
  EXPECT_EQ(f.dir().read("override/B_DUEL.2DA"), kKitFile);
  EXPECT_EQ(var::substitute_variables("row %DUELIST%"), "row 4");
  EXPECT_THAT(r.printed, HasSubstr("Adding DUELIST Kit ...\n"));
  EXPECT_THAT(r.printed, HasSubstr("Added DUELIST Kit\n"));
}

TEST_F(Kit, AddsAProficiencyColumn) {
  install_fixture f(kit_game());
  ASSERT_EQ(f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da")).failure, "");
  const auto old_lines = lines_of(table_text("WEAPPROF.2DA"));
  const auto lines = lines_of(f.dir().read("override/WEAPPROF.2DA"));
  // A column must not add lines; the check also keeps the loop below within old_lines.
  ASSERT_EQ(lines.size(), old_lines.size());
  // The first two lines get an empty item; the heading the name; each row its value.
  const std::vector<std::string> column = {"", "", "DUELIST", "3", "3", "2", "0", "0"};
  // The separating space is written even before an empty item, so the first two lines gain a space
  // at the end.
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], old_lines[i] + " " + column[i]) << "line " << i;
}

TEST_F(Kit, SetsTheStartingWeaponsColumn) {
  install_fixture f(kit_game());
  ASSERT_EQ(f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da")).failure, "");
  const auto lines = lines_of(f.dir().read("override/25STWEAP.2DA"));
  ASSERT_EQ(lines.size(), 6u);
  // Column 10 (W + 1) lies beyond every line, so each item follows the last
  // field; every field is padded to 20 characters.
  const auto padded = [](const std::string& s) { return s + std::string(20 - s.size(), ' '); };
  // An empty item is padded too, so this line has 3 * 20 = 60 characters and the next one 40.
  EXPECT_EQ(lines[0], padded("2DA") + padded("V1.0") + padded(""));
  EXPECT_EQ(lines[1], padded("*") + padded(""));
  const std::vector<std::string> heading = fields_of(lines[2]);
  EXPECT_EQ(heading.back(), "DUELIST");
  EXPECT_EQ(heading.size(), 8u);
  EXPECT_EQ(fields_of(lines[3]).back(), "89");
  EXPECT_EQ(fields_of(lines[4]).back(), "90");
  EXPECT_EQ(lines[5], padded("PROF_3") + padded("93") + padded("93") + padded("*") + padded("*") +
                          padded("*") + padded("*") + padded("*") + padded(""));
}

TEST_F(Kit, TheSecondKitReadsWhatTheFirstWrote) {
  install_fixture f(kit_game());
  // Both kits are in one run, so the second must count from the tables the first one left. Reading
  // the archived KITLIST again would give it row 4 a second time instead of 5.
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da") +
                               testing::add_kit_text("FENCER", "mod/kits/b_fenc.2da"));
  ASSERT_EQ(r.failure, "") << r.printed;
  const auto kitlist = lines_of(f.dir().read("override/KITLIST.2DA"));
  // Both kits say the same strings, so the second reuses the pending numbers.
  EXPECT_EQ(kitlist.back(), "5  FENCER 3 4 5 B_FENC 10 0x00004000 2");
  EXPECT_EQ(lines_of(f.dir().read("override/KITTABLE.2DA")).back(), "4  5");
  EXPECT_EQ(fields_of(lines_of(f.dir().read("override/WEAPPROF.2DA"))[2]).back(), "FENCER");
  EXPECT_EQ(var::substitute_variables("%DUELIST% %FENCER%"), "4 5");
}

TEST_F(Kit, AKitInOverrideKitlistIsSkipped) {
  testing::game_spec g = kit_game();
  // The existing name is theduelists: the presence check ignores case and is content with a match
  // inside a longer word.
  g.files["override/kitlist.2da"] = table_text("KITLIST.2DA") + "4  theduelists 1 2 3 X 9 0 2\r\n";
  install_fixture f(g);
  // Comparing the files from before and after the run catches a table written before the kit was
  // skipped.
  const auto before = f.game_files();
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da"));
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(r.printed, HasSubstr("\n\nERROR: Kit [DUELIST] already present! Skipping!\n\n"));
  EXPECT_EQ(f.game_files(), before);
  EXPECT_EQ(var::substitute_variables("%DUELIST%"), "%DUELIST%");
}

TEST_F(Kit, AnArchivedKitIsNoObstacle) {
  install_fixture f(kit_game());
  // No KITLIST lies in override here, so the presence check finds nothing, while the row number
  // still comes from the archived table.
  const auto r = f.run_actions(testing::add_kit_text("BLADEMSTR", "mod/kits/b_duel.2da"));
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(lines_of(f.dir().read("override/KITLIST.2DA")).back(), HasSubstr("4  BLADEMSTR"));
}

TEST_F(Kit, MissingAbbreviationAndWeaponTablesAreAllowed) {
  testing::game_spec g = kit_game();
  std::erase_if(g.resources, [](const testing::resource_spec& r) {
    return r.name == "LUABBR" || r.name == "25STWEAP";
  });
  install_fixture f(g);
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da"));
  ASSERT_EQ(r.failure, "") << r.printed;
  // A missing LUABBR counts as an empty text: the row is put after an empty line and the table is
  // created. A missing 25STWEAP is only logged.
  EXPECT_EQ(f.dir().read("override/LUABBR.2DA"), "\r\nDUELIST     Fd\r\n");
  EXPECT_FALSE(f.dir().exists("override/25STWEAP.2DA"));
  EXPECT_THAT(f.log_text(), HasSubstr("[25STWEAP.2DA]: empty or does not exist\n"));
  // Outside the kit the tables are no longer allowed to be missing.
  EXPECT_THAT(f.run_actions("APPEND ~25STWEAP.2DA~ ~x~").failure, HasSubstr("not found"));
}

// The test compares the table with resource names, which have no extension; a name that matches
// none would leave the game whole and the kit would be added.
struct kit_failure {
  const char* label;
  const char* table;  // replaced by `bytes`
  std::string bytes;
  const char* printed;  // a fragment of the output
  const char* failure;  // a fragment of the failure
};

void PrintTo(const kit_failure& c, std::ostream* os) { *os << c.label; }

// The two WEAPPROF cases stop at different points: five lines are too few to find the column
// numbers, while seven are enough for that and then fail against the column's eight items.
const kit_failure kKitFailures[] = {
    {"WeapprofTooShort", "WEAPPROF", "2DA V1.0\r\n0\r\n  A B\r\nX 1 2\r\nY 1 2\r\n",
     "ERROR: cannot find col numbers in WEAPPROF.2DA\n", "col numbers"},
    {"KitlistWithoutLineNumbers", "KITLIST", "1 2DA V1.0 * ROWNAME",
     "ERROR: cannot find line numbers in KITLIST.2DA\n", "line numbers"},
    {"LastNumberedLineWithoutSecondField", "KITLIST", "2DA V1.0\r\n*\r\n  A\r\n0 X\r\n1\r\n",
     "ERROR: cannot find line numbers in KITLIST.2DA\n", "line numbers"},
    {"ColumnCountMismatch", "WEAPPROF",
     "2DA V1.0\r\n0\r\n  A B\r\nX 1 2\r\nY 1 2\r\nZ 1 2\r\nW 1 2\r\n",
     "Cannot append column-wise because there are 7 lines in WEAPPROF.2DA but I was only given 8 "
     "things to append\n",
     "cannot append column-wise to WEAPPROF.2DA"},
};

class KitFailures : public ::testing::TestWithParam<kit_failure> {
 protected:
  void SetUp() override { var::clear_variables(); }
};

TEST_P(KitFailures, FailTheComponentWithoutTheVariable) {
  const kit_failure& c = GetParam();
  testing::game_spec g = kit_game();
  for (auto& res : g.resources)
    if (res.name == c.table)
      res.bytes = c.bytes;
  install_fixture f(g);
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da"));
  EXPECT_THAT(r.printed, HasSubstr(c.printed));
  EXPECT_THAT(r.failure, HasSubstr(c.failure));
  EXPECT_EQ(var::substitute_variables("%DUELIST%"), "%DUELIST%");
}

INSTANTIATE_TEST_SUITE_P(Kit, KitFailures, ::testing::ValuesIn(kKitFailures),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(Kit, AKitFileWithoutExtensionFails) {
  testing::game_spec g = kit_game();
  // The file exists, so the failure comes from its name having no extension, not from a missing
  // source.
  g.files["mod/kits/noext"] = "x";
  install_fixture f(g);
  EXPECT_NE(f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/noext")).failure, "");
  EXPECT_FALSE(f.dir().exists("override/KITLIST.2DA"));
}

TEST_F(Kit, MusicGetsTheNextSongRow) {
  install_fixture f(kit_game());
  const auto r = f.run_actions("ADD_MUSIC ~Night_Harbour~ ~mod/music/song.mus~");
  ASSERT_EQ(r.failure, "") << r.printed;
  // The row takes the file name without its folder, and the file goes into music under that name.
  EXPECT_EQ(lines_of(f.dir().read("override/SONGLIST.2DA")).back(), "4 Night_Harbour song.mus");
  EXPECT_EQ(f.dir().read("music/song.mus"), "MUS song");
  EXPECT_EQ(var::substitute_variables("%Night_Harbour%"), "4");
  EXPECT_THAT(r.printed, HasSubstr("Adding Night_Harbour Music ...\n"));
  EXPECT_THAT(r.printed, HasSubstr("Added Night_Harbour Music\n"));
}

TEST_F(Kit, TheRowNumberReachesLaterPatches) {
  testing::game_spec g = kit_game();
  g.files["mod/x.bin"] = std::string(4, '\0');
  install_fixture f(g);
  // %DUELIST% has no value until ADD_KIT has run, so the patch must expand it when it is applied,
  // not earlier.
  const auto r = f.run_actions(testing::add_kit_text("DUELIST", "mod/kits/b_duel.2da") +
                               "COPY ~mod/x.bin~ ~override/x.bin~ WRITE_BYTE 0 ~%DUELIST%~");
  ASSERT_EQ(r.failure, "") << r.printed;
  // The length is given because a plain literal would end at the first zero byte.
  EXPECT_EQ(f.dir().read("override/x.bin"), std::string("\x04\0\0\0", 4));
}

}  // namespace
}  // namespace tavik::tp
