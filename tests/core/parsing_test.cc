/*
 * Moves a parse position over tokens and checks the text that errors print from it. Tests push a
 * context with context_guard, shift its line, column and width through the lex calls or by hand,
 * then compare what an error sends to stdout. The column sits just past the last token, so the
 * reported range runs from column minus width to column minus one. Contexts live on one shared
 * stack, and a guard pops its own when its scope ends.
 */
#include "core/parsing.h"

#include <gtest/gtest.h>

#include "core/failure.h"

namespace tavik::parsing {
namespace {

// A lexer whose token the test sets by hand. The view points into `text`, so it holds only until
// `text` changes or the object dies.
struct fixed_token : lexer_state {
  std::string text;
  std::string_view current_token() const override { return text; }
};

// Runs `f` inside a fresh context and returns what an error printed.
template <class F>
std::string report_of(F f) {
  ::testing::internal::CaptureStdout();
  // Parse_error is swallowed because the printed text is wanted; any other exception escapes and
  // fails the test.
  try {
    f();
  } catch (const Parse_error&) {
  }
  return ::testing::internal::GetCapturedStdout();
}

// Five bytes take the column from 10 to 15, so the range is 15 - 5 = 10 to 15 - 1 = 14.
TEST(ParsingTest, UpdateMovesColumnByTokenWidthAndReportsItsRange) {
  fixed_token tok;
  context_guard g("f.d", &tok);
  current_parse_context().column = 10;
  tok.text = "abcde";
  lex_update(tok);
  EXPECT_EQ(current_parse_context().column, 15);
  EXPECT_EQ(current_parse_context().width, 5);
  EXPECT_EQ(report_of([] { parse_error("boom"); }),
            "\n[f.d] PARSE ERROR at line 1 column 10-14\nNear Text: abcde\n\tboom\n");
}

// A column already on a multiple still advances: 1 goes to 8, then 8 to 16.
TEST(ParsingTest, TabMovesToNextMultipleOfEight) {
  context_guard g("f", nullptr);
  current_parse_context().column = 1;
  lex_tab();
  EXPECT_EQ(current_parse_context().column, 8);
  lex_tab();
  EXPECT_EQ(current_parse_context().column, 16);
}

TEST(ParsingTest, MultilineTokenCountsLinesAndColumnsAfterTheBreak) {
  fixed_token tok;
  context_guard g("f", &tok);
  current_parse_context().column = 4;
  current_parse_context().width = 2;
  tok.text = "~ab\ncde~";
  lex_update_multiline(tok);
  EXPECT_EQ(current_parse_context().line, 2);
  EXPECT_EQ(current_parse_context().column, 1 + 4);
  EXPECT_EQ(current_parse_context().width, 4);
  // Without a line break the width grows from the previous token's.
  tok.text = "xy";
  lex_update_multiline(tok);
  EXPECT_EQ(current_parse_context().width, 6);
}

// The nested context starts where the outer token began, 20 - 7 = 13, with width 0, hence the
// empty range 13-12.
TEST(ParsingTest, NestedContextWarnsAndOuterErrorsAgainAfterIt) {
  fixed_token outer;
  outer.text = "~True(~";
  context_guard g("outer.d", &outer);
  current_parse_context().line = 3;
  current_parse_context().column = 20;
  current_parse_context().width = 7;
  fixed_token inner;
  inner.text = "(";
  {
    context_guard n("trigger list near line 3, column 20 of outer.d", &inner, true);
    EXPECT_EQ(current_parse_context().column, 13);
    EXPECT_EQ(current_parse_context().width, 0);
    EXPECT_EQ(report_of([] { parse_error("bad"); }),
              "\n[trigger list near line 3, column 20 of outer.d] PARSE WARNING at line 3 "
              "column 13-12\nNear Text: (\n\tbad\n");
  }
  EXPECT_EQ(parse_context_depth(), 1u);
  EXPECT_EQ(report_of([] { lexer_error("later"); }),
            "\n[outer.d] LEXER ERROR at line 3 column 13-19\nNear Text: ~True(~\n\tlater\n");
}

TEST(ParsingTest, ReportThrowsTheParseFailure) {
  context_guard g("f", nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(parse_error("x"), Parse_error);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failure_text(Parse_error()), "Parsing.Parse_error");
}

// Needs every earlier guard to have popped its context, so the depth is asserted first.
TEST(ParsingTest, EmptyStackIsReportedAndFails) {
  ASSERT_EQ(parse_context_depth(), 0u);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(current_parse_context(), Failure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: no current parsing context\n");
}

struct int_case {
  const char* text;
  std::optional<std::int32_t> value;  // nullopt: Not An Integer
};

// Values up to 32 unsigned bits are accepted and wrap, so 4294967295 gives -1.
TEST(ParsingTest, ParseInt) {
  const int_case cases[] = {
      {"0x1F", 31},
      {"1_000", 1000},
      {"-0b101", -5},
      {"0o17", 15},
      {"0XfF", 255},
      {"0", 0},
      {"-12", -12},
      {"4294967295", -1},
      {"0xFFFFFFFF", -1},
      {"12abc", {}},
      {"", {}},
      {"+5", {}},
      {"0x", {}},
      {"_1", {}},
      {"-", {}},
      {"0b2", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    context_guard g("f", nullptr);
    ::testing::internal::CaptureStdout();
    // Stays empty when parse_int throws, which is what the rejected rows expect.
    std::optional<std::int32_t> got;
    try {
      got = parse_int(c.text);
    } catch (const Parse_error&) {
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.value) << c.text;
    if (!c.value) {
      EXPECT_NE(out.find("PARSE ERROR"), std::string::npos) << c.text;
      EXPECT_NE(out.find("\tNot An Integer\n"), std::string::npos) << c.text;
    }
  }
}

// Position survives the lexer: width 4 gives 0-3. Near text comes from the guard's lexer, here
// null. The empty label leaves two spaces before ERROR.
TEST(ParsingTest, ReportAfterTheLexerIsGoneShowsNoNearText) {
  context_guard session("f.x", nullptr);
  {
    fixed_token lexer;
    lexer.text = "NEAR";
    lex_update(lexer);
  }
  EXPECT_EQ(report_of([] { report_parse_error("", "late"); }),
            "\n[f.x]  ERROR at line 1 column 0-3\nNear Text: \n\tlate\n");
}

}  // namespace
}  // namespace tavik::parsing
