// The copy actions on a small generated game: sources on disk, in
// directories and in the game (archive and override), destinations that
// are files or directories, the copy conditions, COPY_EXISTING_REGEXP's
// order and fallback, and COPY_RANDOM's reproducible permutations.
#include "installer/action_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "support/install_fixture.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;
using ::testing::Not;

// The size conditions expect exactly 16 bytes, and the IF and UNLESS cases search for this
// lower-case text, so changing it means changing those rows too.
const std::string kModItem = "ITM V1  mod item";  // 16 bytes

// BOW01 exists both in the archive and in override with different bytes, so a test can tell which
// one was read. SW1H01 is added before SW1H02, which the reverse order test relies on.
testing::game_spec copy_game() {
  testing::game_spec g;
  g.strings({"zero", "one"});
  g.add("SW1H01", "ITM", "ITM V1  long sword");
  g.add("BOW01", "ITM", "ITM V1  short bow");
  g.add("SW1H02", "ITM", "ITM V1  short sword");
  g.add("SW2H01", "ITM", "ITM V1  two-handed");
  g.add_override("BOW01", "ITM", "ITM V1  better bow");
  g.files["override/keep.txt"] = "kept";
  g.files["mod/a.itm"] = kModItem;
  g.files["mod/dir/x.itm"] = "x bytes";
  g.files["mod/dir/y.itm"] = "y bytes";
  // Lies one level deeper so that a directory copy can be shown to skip subdirectories.
  g.files["mod/dir/sub/z.itm"] = "z bytes";
  return g;
}

// One action run on a fresh game, with what it must leave on disk and in the log.
struct copy_case {
  const char* label;
  const char* action;
  std::map<std::string, std::string> written;  // files the action must leave
  std::vector<std::string> absent;             // files it must not write
  const char* logged;                          // a fragment of the log, or ""
};

// GoogleTest finds this by argument-dependent lookup and shows the label when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const copy_case& c, std::ostream* os) { *os << c.label; }

// Each row must hold exactly one source and destination pair, because the test expects a count of
// 1. Labels become test names, so they must be unique and made of letters and digits.
const copy_case kCopyCases[] = {
    // Source kind x destination kind.
    {"DiskFileToFile",
     "COPY ~mod/a.itm~ ~override/new.itm~",
     {{"override/new.itm", kModItem}},
     {},
     "Copied [mod/a.itm] to [override/new.itm]\n"},
    {"DiskFileIntoDirectory",
     "COPY ~mod/a.itm~ ~override~",
     {{"override/a.itm", kModItem}},
     {},
     "Copied [mod/a.itm] to [override/a.itm]\n"},
    {"DirectoryCopiesPlainFilesOnly",
     "COPY ~mod/dir~ ~override~",
     {{"override/x.itm", "x bytes"}, {"override/y.itm", "y bytes"}},
     {"override/z.itm", "override/sub"},
     "Copied [mod/dir/x.itm] to [override/x.itm]\n"},
    {"GameResourceFromArchive",
     "COPY_EXISTING ~SW1H01.ITM~ ~override~",
     {{"override/SW1H01.ITM", "ITM V1  long sword"}},
     {},
     "Copied [SW1H01.ITM] to [override/SW1H01.ITM]\n"},
    {"GameResourceOverrideFirst",
     "COPY_EXISTING ~bow01.itm~ ~override/bow02.itm~",
     {{"override/bow02.itm", "ITM V1  better bow"}},
     {},
     ""},
    {"RegexpMatchesAtTheStartInAnyCase",
     "COPY_EXISTING_REGEXP ~sw1h~ ~override~",
     {{"override/SW1H01.ITM", "ITM V1  long sword"},
      {"override/SW1H02.ITM", "ITM V1  short sword"}},
     {"override/SW2H01.ITM"},
     ""},
    {"RegexpNeedNotMatchTheWholeName",
     "COPY_EXISTING_REGEXP ~SW2~ ~override~",
     {{"override/SW2H01.ITM", "ITM V1  two-handed"}},
     {},
     ""},
    // Conditions, on the unpatched bytes.
    {"IfHolds",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF ~mod item~",
     {{"override/b.itm", kModItem}},
     {},
     ""},
    {"IfFails",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF ~nothing~",
     {},
     {"override/b.itm"},
     "Not copying [mod/a.itm] to [override/b.itm] because it does NOT contain [nothing]\n"},
    {"IfIsCaseSensitive",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF ~MOD ITEM~",
     {},
     {"override/b.itm"},
     "because it does NOT contain [MOD ITEM]\n"},
    {"UnlessFails",
     "COPY ~mod/a.itm~ ~override/b.itm~ UNLESS ~mod~",
     {},
     {"override/b.itm"},
     "Not copying [mod/a.itm] to [override/b.itm] because it DOES contain [mod]\n"},
    {"UnlessHolds",
     "COPY ~mod/a.itm~ ~override/b.itm~ UNLESS ~sword~",
     {{"override/b.itm", kModItem}},
     {},
     ""},
    {"SizeMatches",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF_SIZE_IS 16",
     {{"override/b.itm", kModItem}},
     {},
     ""},
    {"SizeDiffers",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF_SIZE_IS 3",
     {},
     {"override/b.itm"},
     "Not copying [mod/a.itm] to [override/b.itm] because size is 16, NOT 3\n"},
    {"EvalTrue",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF_EVAL 3 > 2",
     {{"override/b.itm", kModItem}},
     {},
     ""},
    {"EvalFalse",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF_EVAL 2 > 3",
     {},
     {"override/b.itm"},
     "Not copying [mod/a.itm] to [override/b.itm] because condition evaluates to 0\n"},
    {"FirstFailingConditionStops",
     "COPY ~mod/a.itm~ ~override/b.itm~ IF_SIZE_IS 1 IF ~zz~",
     {},
     {"override/b.itm"},
     "because size is 16, NOT 1\n"},
};

class CopyCases : public ::testing::TestWithParam<copy_case> {};

TEST_P(CopyCases, WritesWhatTheCaseSays) {
  const copy_case& c = GetParam();
  install_fixture f(copy_game());
  const auto r = f.run_actions(c.action);
  // A condition that does not hold skips the file without failing the action, so the IfFails and
  // SizeDiffers rows pass here too.
  ASSERT_EQ(r.failure, "") << r.printed;
  // The count is of pairs, not files: the directory row writes two files and still prints 1, and
  // so does a row whose condition stops the copy.
  EXPECT_THAT(r.printed, HasSubstr("Copying 1 file(s) ...\n"));
  for (const auto& [path, bytes] : c.written)
    EXPECT_EQ(f.dir().read(path), bytes) << path;
  for (const std::string& path : c.absent)
    EXPECT_FALSE(f.dir().exists(path)) << path;
  // An empty fragment matches any log, so rows with "" check nothing here.
  EXPECT_THAT(f.log_text(), HasSubstr(c.logged));
  // Log-only messages stay off the screen.
  if (*c.logged != '\0') {
    // Needs the guard above, since every string contains the empty fragment and the negated match
    // would then fail.
    EXPECT_THAT(r.printed, Not(HasSubstr(c.logged)));
  }
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyCases, ::testing::ValuesIn(kCopyCases),
                         [](const auto& p) { return std::string(p.param.label); });

// The variables are named for index position, not log position: SW1H02 is second in the index but
// must be logged first.
TEST(Copy, RegexpTakesNamesInReverseIndexOrder) {
  install_fixture f(copy_game());
  ASSERT_EQ(f.run_actions("COPY_EXISTING_REGEXP ~SW1H0[12]~ ~override~").failure, "");
  const std::string log = f.log_text();
  const auto second = log.find("Copied [SW1H02.ITM]");
  const auto first = log.find("Copied [SW1H01.ITM]");
  // Both positions are checked before the comparison because npos is the largest value: a missing
  // SW1H01 line would otherwise satisfy the less-than.
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(second, first);
}

// With no match, the pattern itself is looked up as a resource name, which is why the failure
// quotes NOSUCH.ITM.
TEST(Copy, RegexpMatchingNothingIsTriedAsAName) {
  install_fixture f(copy_game());
  const auto r = f.run_actions("COPY_EXISTING_REGEXP ~NOSUCH.ITM~ ~override~");
  EXPECT_EQ(r.failure, "Failure(\"resource NOSUCH.ITM not found\")");
}

// A KEY name is the game's data: one that would lead out of the
// destination fails the copy instead of writing beside it.
TEST(Copy, RegexpRefusesAKeyNameThatLeavesTheDestination) {
  testing::game_spec g = copy_game();
  g.add("../EVIL", "ITM", "ITM V1  hostile");
  install_fixture f(g);
  // Patterns match from the start of the name, so the leading .* is needed to get past the "../".
  const auto r = f.run_actions("COPY_EXISTING_REGEXP ~.*EVIL~ ~override~");
  EXPECT_THAT(r.failure, HasSubstr("resource name [../EVIL.ITM] cannot name a file"));
}

TEST(Copy, CountsTheWrittenPairs) {
  install_fixture f(copy_game());
  // Three files come out of this, a.itm, x.itm and y.itm, but the expected count is 2, one for
  // each pair.
  const auto r = f.run_actions("COPY ~mod/a.itm~ ~override/b.itm~ ~mod/dir~ ~override~");
  ASSERT_EQ(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("Copying 2 file(s) ...\n"));
}

struct bad_copy {
  const char* label;
  const char* action;
  const char* failure;  // a fragment
};

void PrintTo(const bad_copy& c, std::ostream* os) { *os << c.label; }

// The bad pattern reaches the parser as SW\( and must fail to compile. In the last row the first
// pair is valid, so it shows that a later pair alone fails the action.
const bad_copy kBadCopies[] = {
    {"MissingDiskFile", "COPY ~mod/none.itm~ ~override~", "mod/none.itm"},
    {"MissingGameResource", "COPY_EXISTING ~NONE.ITM~ ~override~", "resource NONE.ITM not found"},
    {"BadRegexp", "COPY_EXISTING_REGEXP ~SW\\(~ ~override~", "Failure"},
    {"LaterPairFails", "COPY ~mod/a.itm~ ~override/b.itm~ ~mod/none~ ~override~", "mod/none"},
};

class BadCopies : public ::testing::TestWithParam<bad_copy> {};

TEST_P(BadCopies, FailTheAction) {
  install_fixture f(copy_game());
  const auto r = f.run_actions(GetParam().action);
  // No fragment is empty, so an action that succeeds fails this check as well. What remains on
  // disk is not examined.
  EXPECT_THAT(r.failure, HasSubstr(GetParam().failure));
}

INSTANTIATE_TEST_SUITE_P(Copy, BadCopies, ::testing::ValuesIn(kBadCopies),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Copy, ReadsSeeTheUnpatchedBytesWhateverTheirOrder) {
  testing::game_spec g = copy_game();
  // The explicit length keeps the zero bytes; without it the string would end after the 5.
  g.files["mod/n.bin"] = std::string("\x05\x00\x00\x00", 4);
  install_fixture f(g);
  // READ_BYTE yields 5 although a write of 9 to the same offset stands before it. The writes then
  // run in order: 9 goes to offset 0 and the old 5 to offset 1, giving 09 05 00 00.
  const auto r = f.run_actions(
      "COPY ~mod/n.bin~ ~override/n.bin~ WRITE_BYTE 0 9 READ_BYTE 0 ~old~ WRITE_BYTE 1 ~%old%~");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(f.dir().read("override/n.bin"), std::string("\x09\x05\x00\x00", 4));
}

TEST(Copy, APatchFailureNamesBothFiles) {
  install_fixture f(copy_game());
  // Offset 100 lies past the end of the 16-byte source, so the write fails and no destination file
  // may appear.
  const auto r = f.run_actions("COPY ~mod/a.itm~ ~override/b.itm~ WRITE_LONG 100 1");
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.printed,
              HasSubstr("ERROR: [mod/a.itm] -> [override/b.itm] Patching Failed (COPY) ("));
  EXPECT_FALSE(f.dir().exists("override/b.itm"));
}

// ---- COPY_RANDOM -------------------------------------------------------------------

std::string random_copy_tp2(int seed) {
  return "RANDOM_SEED " + std::to_string(seed) +
         "\nCOPY_RANDOM ~SW1H01.ITM~ ~BOW01.ITM~ ~SW1H02.ITM~ ~SW2H01.ITM~\n";
}

// Runs the copy on a fresh game and returns what each of the four names now holds, in the order
// listed. It uses EXPECT because GoogleTest's ASSERT macros only work in functions that return
// void.
std::vector<std::string> random_outcome(int seed) {
  install_fixture f(copy_game());
  const auto r = f.run_actions(random_copy_tp2(seed));
  EXPECT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(r.printed, HasSubstr("Randomizing 4 file(s) ...\n"));
  std::vector<std::string> out;
  for (const char* name : {"SW1H01.ITM", "BOW01.ITM", "SW1H02.ITM", "SW2H01.ITM"})
    out.push_back(f.dir().read(std::string("override/") + name));
  return out;
}

TEST(CopyRandom, TheResourcesExchangeTheirNames) {
  std::vector<std::string> got = random_outcome(7);
  // A multiset ignores which name got which bytes but still catches contents that were lost or
  // written twice. BOW01 takes part with its override bytes.
  std::multiset<std::string> contents(got.begin(), got.end());
  EXPECT_EQ(contents, (std::multiset<std::string>{"ITM V1  long sword", "ITM V1  better bow",
                                                  "ITM V1  short sword", "ITM V1  two-handed"}));
}

TEST(CopyRandom, TheSameSeedGivesTheSamePermutation) {
  // Each call builds its own game, so only the seed can link the two results.
  EXPECT_EQ(random_outcome(11), random_outcome(11));
}

TEST(CopyRandom, TheGeneratorIsPinned) {
  // The permutation for a seed is part of what a mod's players see, so it
  // must not change between platforms or builds.
  testing::game_spec g;
  g.strings({"zero"});
  install_fixture f(g);
  seed_random(f.ctx(), 42);
  EXPECT_EQ(next_random(f.ctx()), 0xBDD732262FEB6E95ull);
  // Seeding again discards the state advanced by the draw above, so the permutation depends on
  // seed 1 alone.
  seed_random(f.ctx(), 1);
  EXPECT_EQ(random_permutation(f.ctx(), 8), (std::vector<std::size_t>{4, 3, 2, 7, 5, 6, 0, 1}));
}

TEST(CopyRandom, PermutationsDifferBetweenSeeds) {
  testing::game_spec g;
  g.strings({"zero"});
  install_fixture f(g);
  std::set<std::vector<std::size_t>> seen;
  for (int seed = 0; seed < 20; ++seed) {
    seed_random(f.ctx(), seed);
    const auto p = random_permutation(f.ctx(), 10);
    // Sorting a copy must give 0 to 9 exactly, which proves that no index is repeated or left out;
    // the unsorted order is kept for the set.
    std::vector<std::size_t> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i)
      ASSERT_EQ(sorted[i], i) << "seed " << seed;
    seen.insert(p);
  }
  // Ten items have 3,628,800 orders, so a good generator is very unlikely to repeat one within 20
  // seeds. The seeds are fixed, so the result does not vary between runs.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace tavik::tp
