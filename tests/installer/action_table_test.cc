// The 2DA table actions: APPEND's line-end rules, APPEND_COL and its
// count check, their conditions and messages, and a missing table.
#include "installer/action_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/install_fixture.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;

// Small tables are placed in a fixture game, APPEND or APPEND_COL runs on them, and the bytes that
// land in override are compared, line ends included. Two case lists drive the parameterised tests:
// one pairs an old table with its result, the other pairs a condition with whether the table is
// written and what the log says. In the condition tests the table starts outside override, so a
// file there shows that the action wrote it.
struct append_shape {
  const char* label;
  std::string old_table;
  std::string expected;
};

void PrintTo(const append_shape& c, std::ostream* os) { *os << c.label; }

// A run of CR and LF characters counts as one separator, whatever its mix, and each line is
// written back with one CR LF. So the run between a 1 and b 2 in BlankLinesDropped leaves no blank
// line. A leading run has an empty line before it, which is kept: two line ends before a 1 come
// out as one.
const append_shape kAppendShapes[] = {
    {"CrLfEnded", "a 1\r\nb 2\r\n", "a 1\r\nb 2\r\nX 9\r\n"},
    {"NoLastLineEnd", "a 1\r\nb 2", "a 1\r\nb 2\r\nX 9\r\n"},
    {"LfOnly", "a 1\nb 2\n", "a 1\r\nb 2\r\nX 9\r\n"},
    {"CrOnly", "a 1\rb 2", "a 1\r\nb 2\r\nX 9\r\n"},
    {"BlankLinesDropped", "a 1\r\n\r\n\n\rb 2\r\n\r\n", "a 1\r\nb 2\r\nX 9\r\n"},
    {"LeadingLineEndKept", "\r\n\r\na 1", "\r\na 1\r\nX 9\r\n"},
    {"Empty", "", "\r\nX 9\r\n"},
};

class AppendShapes : public ::testing::TestWithParam<append_shape> {};

TEST_P(AppendShapes, GiveOneCrLfPerLine) {
  testing::game_spec g;
  g.strings({"zero"});
  g.add("T", "2DA", GetParam().old_table);
  // pop_back removes T only because T was the last resource added.
  if (GetParam().old_table.empty())
    g.resources.pop_back();  // a missing table allowed to be missing
  install_fixture f(g);
  // ALLOW_MISSING stands in the head of the file, so the whole file is parsed. The output takes
  // the action's spelling, t.2da.
  const auto r = f.run(f.parse("ALLOW_MISSING ~T.2DA~ BEGIN ~c~ APPEND ~t.2da~ ~X 9~"));
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(f.dir().read("override/t.2da"), GetParam().expected);
  EXPECT_EQ(appended_table(GetParam().old_table, "X 9"), GetParam().expected);
  EXPECT_THAT(r.printed, HasSubstr("Appending game text ...\n"));
  EXPECT_THAT(f.log_text(), HasSubstr("Appended text to [t.2da]\n"));
}

// GoogleTest uses the label as part of the test name, so labels must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Append, AppendShapes, ::testing::ValuesIn(kAppendShapes),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Append, ReadsTheTableAsOverrideHasIt) {
  testing::game_spec g;
  g.strings({"zero"});
  g.add("T", "2DA", "archived\r\n");
  g.add_override("T", "2DA", "changed\r\n");
  install_fixture f(g);
  // The first APPEND starts from the override copy, not the archived one, and the second reads
  // what the first wrote.
  ASSERT_EQ(f.run_actions("APPEND ~T.2DA~ ~one~ APPEND ~T.2DA~ ~two~").failure, "");
  EXPECT_EQ(f.dir().read("override/T.2DA"), "changed\r\none\r\ntwo\r\n");
}

TEST(Append, AMissingTableFails) {
  testing::game_spec g;
  g.strings({"zero"});
  install_fixture f(g);
  EXPECT_EQ(f.run_actions("APPEND ~NONE.2DA~ ~x~").failure,
            "Failure(\"resource NONE.2DA not found\")");
  EXPECT_FALSE(f.dir().exists("override/NONE.2DA"));
}

struct table_condition {
  const char* label;
  const char* action;
  bool writes;
  const char* logged;
};

void PrintTo(const table_condition& c, std::ostream* os) { *os << c.label; }

// In the IF and UNLESS rows the log quotes the first ten characters of the new text, so new row
// here shows as new row he followed by dots. The IF_EVAL rows show new without dots. A percent
// sign must reach the log unchanged.
const table_condition kTableConditions[] = {
    {"AppendIfHolds", "APPEND ~T.2DA~ ~new row here~ IF ~b 2~", true,
     "May append [new row he...] to [T.2DA] because it DOES contain [b 2]\n"},
    {"AppendIfFails", "APPEND ~T.2DA~ ~new~ IF ~zz~", false,
     "Not appending [new...] to [T.2DA] because it does NOT contain [zz]\n"},
    {"AppendUnlessFails", "APPEND ~T.2DA~ ~new~ UNLESS ~a 1~", false,
     "Not appending [new...] to [T.2DA] because it DOES contains [a 1]\n"},
    {"AppendUnlessHolds", "APPEND ~T.2DA~ ~new~ UNLESS ~zz~", true,
     "May append [new...] to [T.2DA] because it does NOT contain [zz]\n"},
    {"AppendSizeDiffers", "APPEND ~T.2DA~ ~new~ IF_SIZE_IS 3", false, ""},
    {"AppendSizeMatches", "APPEND ~T.2DA~ ~new~ IF_SIZE_IS 15", true, ""},
    {"AppendEvalFalse", "APPEND ~T.2DA~ ~new~ IF_EVAL 0", false,
     "Not appending [new] to [T.2DA] because condition evaluates to 0\n"},
    {"AppendEvalTrue", "APPEND ~T.2DA~ ~new~ IF_EVAL 5", true,
     "May appending [new] to [T.2DA] because condition evaluates to 5\n"},
    {"AppendPercentInText", "APPEND ~T.2DA~ ~50% off~ IF ~a~", true,
     "May append [50% off...] to [T.2DA] because it DOES contain [a]\n"},
    {"ColIfHolds", "APPEND_COL ~T.2DA~ ~x y z~ IF ~a 1~", true,
     "May append cols to [T.2DA] because it DOES contain [a 1]\n"},
    {"ColIfFails", "APPEND_COL ~T.2DA~ ~x y z~ IF ~zz~", false,
     "Not appending cols to [T.2DA] because it does NOT contain [zz]\n"},
    {"ColUnlessFails", "APPEND_COL ~T.2DA~ ~x y z~ UNLESS ~c~", false,
     "Not appending cols to [T.2DA] because it DOES contains [c]\n"},
    {"ColUnlessHolds", "APPEND_COL ~T.2DA~ ~x y z~ UNLESS ~zz~", true,
     "May append cols to [T.2DA] because it does NOT contain [zz]\n"},
    {"ColEvalFalse", "APPEND_COL ~T.2DA~ ~x y z~ IF_EVAL 1 - 1", false,
     "Not appending cols to [T.2DA] because condition evaluates to 0\n"},
    {"ColEvalTrue", "APPEND_COL ~T.2DA~ ~x y z~ IF_EVAL 2", true,
     "May append cols to [T.2DA] because condition evaluates to 2\n"},
};

class TableConditions : public ::testing::TestWithParam<table_condition> {};

TEST_P(TableConditions, DecideAndSayWhy) {
  testing::game_spec g;
  g.strings({"zero"});
  // Three lines of three characters plus CR LF make 15, which IF_SIZE_IS 15 matches and 3 does
  // not. Three lines also fit the three items x y z.
  g.add("T", "2DA", "a 1\r\nb 2\r\nc 3\r\n");  // 15 bytes
  install_fixture f(g);
  const auto r = f.run_actions(GetParam().action);
  // A condition that does not hold skips the action without failing the run.
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(f.dir().exists("override/T.2DA"), GetParam().writes);
  EXPECT_THAT(f.log_text(), HasSubstr(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(Tables, TableConditions, ::testing::ValuesIn(kTableConditions),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(AppendCol, AddsOneItemToEveryLine) {
  testing::game_spec g;
  g.strings({"zero"});
  g.add("T", "2DA", "2DA V1.0\r\n0\r\n\r\n   A B\nR1 1 2\r\n");
  install_fixture f(g);
  const auto r = f.run_actions("APPEND_COL ~T.2DA~ ~$ $ C 3~");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(f.dir().read("override/T.2DA"), "2DA V1.0 \r\n0 \r\n   A B C\r\nR1 1 2 3\r\n");
  EXPECT_THAT(r.printed, HasSubstr("Appending game text column-wise ...\n"));
  EXPECT_THAT(f.log_text(), HasSubstr("Appended text to [T.2DA] column-wise\n"));
}

TEST(AppendCol, FailsWhenTheItemsDoNotMatchTheLines) {
  testing::game_spec g;
  g.strings({"zero"});
  g.add("T", "2DA", "a\r\nb\r\nc\r\n");
  install_fixture f(g);
  const auto r = f.run_actions("APPEND_COL ~T.2DA~ ~x y~");
  EXPECT_EQ(r.failure, "Failure(\"cannot append column-wise to T.2DA\")");
  EXPECT_THAT(r.printed, HasSubstr("Cannot append column-wise because there are 3 lines in T.2DA "
                                   "but I was only given 2 things to append\n"));
  EXPECT_FALSE(f.dir().exists("override/T.2DA"));
}

TEST(AppendCol, AnAllowedMissingTableIsSkipped) {
  testing::game_spec g;
  g.strings({"zero"});
  install_fixture f(g);
  // Unlike APPEND, which writes a new table when a missing one is allowed, APPEND_COL has no lines
  // to extend and only logs.
  const auto r = f.run(f.parse("ALLOW_MISSING T.2DA BEGIN ~c~ APPEND_COL ~T.2DA~ ~x~"));
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(f.log_text(), HasSubstr("[T.2DA]: empty or does not exist\n"));
  EXPECT_FALSE(f.dir().exists("override/T.2DA"));
}

}  // namespace
}  // namespace tavik::tp
