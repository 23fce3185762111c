// The regular-expression dialect: a table of matching cases, replacement
// templates, splitting, and malformed patterns.
#include "core/regex.h"

#include <gtest/gtest.h>

#include "core/failure.h"

namespace tavik::regex {
namespace {

// One search and its expected result. The label becomes part of the test name, so it must be
// unique and made of letters, digits or underscores.
struct search_case {
  const char* label;
  const char* pattern;
  bool case_insensitive;
  const char* text;
  const char* found;  // the first match, or nullptr for none
};

// Grouping and alternation need a backslash; bare parentheses, bars and braces are literal. Ranges
// go by byte value: in `[a^-c]` the range from `^` to `c` takes in the backquote, `a` and `b`, so
// only the `x` of the text is skipped. The high-byte literals are split because a hex escape
// swallows following hex digits, as the `c` after `\xff` would be.
const search_case kSearchCases[] = {
    // Literal characters that are special elsewhere.
    {"PlainParensAreLiteral", "f(x)", false, "g f(x) h", "f(x)"},
    {"PlainBarIsLiteral", "a|b", false, "b a|b", "a|b"},
    {"BracesAreLiteral", "x{2}", false, "xx x{2}", "x{2}"},
    {"EscapedDot", "a\\.b", false, "axb a.b", "a.b"},
    {"EscapedStar", "a\\*", false, "aa a*", "a*"},
    {"EscapedBracket", "\\[x\\]", false, "[x]", "[x]"},
    {"LeadingStarIsLiteral", "*x", false, "a*x", "*x"},
    // Groups and alternation.
    {"Alternation", "cat\\|dog", false, "hotdog", "dog"},
    {"GroupedAlternation", "\\(ab\\|cd\\)+e", false, "xabcde", "abcde"},
    {"Repetition", "ab+c?", false, "xabbbd", "abbb"},
    // A repetition of a repetition repeats greedily; nothing is lazy.
    {"StarThenQuestionIsGreedy", "ax*?", false, "axxx", "axxx"},
    {"PlusThenQuestionIsStar", "bx+?", false, "b bxx", "b"},
    {"QuestionThenQuestion", "ax??", false, "axx", "ax"},
    {"StarStar", "ax**", false, "axxb", "axx"},
    {"PlusPlus", "ax++", false, "a axx", "axx"},
    {"QuestionThenStar", "ax?*", false, "axxx", "axxx"},
    // Dot and anchors are line-based.
    {"DotStopsAtLineFeed", "a.*", false, "xab\ncd", "ab"},
    {"CaretAtLineStart", "^cd", false, "ab\ncd", "cd"},
    {"CaretNotMidLine", "^b", false, "ab", nullptr},
    {"DollarAtLineEnd", "b$", false, "ab\ncd", "b"},
    // Sets.
    {"Range", "[0-9]+", false, "ab123c", "123"},
    {"Complement", "[^a-c]+", false, "abcxyz", "xyz"},
    {"BracketFirstInSet", "[]x]+", false, "a]x]b", "]x]"},
    {"BackslashInSetIsLiteral", "[\\]+", false, "a\\\\b", "\\\\"},
    {"DashAtSetEnd", "[a-]+", false, "x-a-y", "-a-"},
    {"RangeFromLiteralCaret", "[a^-c]+", false, "xb`^a", "b`^a"},
    {"DashAfterComplementIsLiteral", "[^-a]+", false, "-a-bc", "bc"},
    {"RangeFromBracket", "[]-a]+", false, "-^_]", "^_]"},
    {"RangeEndingInDash", "[!--]+", false, "a!,-b", "!,-"},
    // Case folding and bytes.
    {"CaseSensitiveByDefault", "sword", false, "SWORD", nullptr},
    {"CaseInsensitive", "sword", true, "a SWORD", "SWORD"},
    {"HighBytes",
     "\xe9"
     "t\xe9",
     false,
     "l'\xe9"
     "t\xe9",
     "\xe9"
     "t\xe9"},
    {"DotMatchesHighByte", "a.c", false,
     "a\xff"
     "c",
     "a\xff"
     "c"},
};

class Search : public ::testing::TestWithParam<search_case> {};

TEST_P(Search, FindsTheFirstMatch) {
  const search_case& c = GetParam();
  const pattern p = pattern::compile(c.pattern, c.case_insensitive);
  const std::string text = c.text;
  const auto m = p.search(text);
  if (c.found == nullptr) {
    // The message is evaluated only when the expectation fails, so `m` holds a match whenever it
    // is dereferenced here.
    EXPECT_FALSE(m) << "found " << text.substr(m->start, m->end - m->start);
  } else {
    // ASSERT leaves the test before the next line can dereference an empty match; the message
    // shows the translated pattern to help trace a failing row.
    ASSERT_TRUE(m) << "no match; RE2 text " << translate(c.pattern);
    EXPECT_EQ(text.substr(m->start, m->end - m->start), c.found);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialect, Search, ::testing::ValuesIn(kSearchCases),
                         [](const auto& p) { return std::string(p.param.label); });

// In a template `\0` is the whole match and `\1` the first group. The bare parentheses around `x`
// are literal and so form no group 2.
TEST(Regex, ReplaceTemplates) {
  const pattern p = pattern::compile("\\(foo\\|bar\\)(x)");
  EXPECT_EQ(p.replace_all("foo(x) bar(x) baz(x)", "<\\1|\\0>"), "<foo|foo(x)> <bar|bar(x)> baz(x)");
  EXPECT_EQ(p.replace_first("foo(x) bar(x)", "\\1"), "foo bar(x)");
  const pattern digits = pattern::compile("[0-9]");
  // The C++ literal holds two backslashes, which the template turns into one. Each of the three
  // digits is a match of its own, so `22` becomes two backslashes.
  EXPECT_EQ(digits.replace_all("a1b22", "\\\\"), "a\\b\\\\");
  // An empty match advances by one byte and keeps every byte.
  EXPECT_EQ(pattern::compile("x*").replace_all("abc", "-"), "-a-b-c-");
  EXPECT_EQ(pattern::compile("^").replace_all("ab\ncd", "> "), "> ab\n> cd");
}

// match_at doesn't look ahead: at 0 it fails on `a`, although capitals follow at 2. The end is an
// offset into the whole text, so the match from 2 ends at 4, not at its length 2. full_match must
// use up the entire text.
TEST(Regex, MatchAtAPosition) {
  const pattern p = pattern::compile("[A-Z]+");
  EXPECT_FALSE(p.match_at("abCD", 0));
  const auto m = p.match_at("abCD", 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end, 4u);
  EXPECT_TRUE(pattern::compile("ab.d").full_match("abcd"));
  EXPECT_FALSE(pattern::compile("ab").full_match("abcd"));
  // A search from a position still sees the line start before it.
  EXPECT_FALSE(pattern::compile("^b").search("ab", 1));
}

// Separators at either end give no empty pieces, but two matches in a row do, as `a,,b` shows. The
// `+` patterns avoid that by taking a whole run as one separator.
TEST(Regex, Split) {
  const pattern blanks = pattern::compile("[ \t]+");
  EXPECT_EQ(blanks.split("  a b\t\tc "), (std::vector<std::string>{"a", "b", "c"}));
  const pattern line_ends = pattern::compile("[\r\n]+");
  EXPECT_EQ(line_ends.split("x\r\n\r\ny\n"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(pattern::compile(",").split("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(blanks.split("").empty());
}

// The second check differs only in the case of its last letter, so quoting must keep the match
// case-sensitive.
TEST(Regex, QuotedLiteralsMatchThemselves) {
  const std::string literal = "a.b*c[d]^$\\e";
  const pattern p = pattern::compile(quote(literal));
  EXPECT_TRUE(p.full_match(literal));
  EXPECT_FALSE(p.full_match("a.b*c[d]^$\\E"));
}

// Covers unbalanced groups, unclosed sets and a back-reference, which the dialect refuses in
// patterns although templates accept `\1`. The error text must contain the pattern as it was
// given, not just its translation.
TEST(Regex, MalformedPatternsFailClearly) {
  for (const char* bad : {"\\(ab", "ab\\)", "[abc", "a\\1", "[a-"}) {
    try {
      pattern::compile(bad);
      // Records a failure without leaving the loop, so the remaining patterns are still tried.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tavik::regex
