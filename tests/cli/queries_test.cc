// The literal prefix that narrows --biff-get's candidates: every name a
// pattern can match at its start must begin with it (case-insensitively).
#include "cli/queries.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/regex.h"
#include "support/game_builder.h"

namespace tavik::queries {
namespace {

struct prefix_case {
  const char* pattern;
  const char* prefix;
};

TEST(LiteralPrefix, StopsAtTheFirstSpecialCharacter) {
  const prefix_case cases[] = {
      {"ar01", "AR01"},   {"AR0100.ARE", "AR0100"}, {"sw1h*", "SW1"}, {"sw1h?x", "SW1"},
      {"sw1h+x", "SW1H"}, {"ab[cd]", "AB"},         {"^ab", ""},      {"ab\\.itm", "AB"},
      {"ab\\|cd", ""},    {"x\\(y\\|z\\)", ""},     {"", ""},         {"a_b-c#d", "A_B-C#D"},
      {"\xe9t\xe9", ""},  {"AB(C)", "AB"},
  };
  for (const prefix_case& c : cases)
    EXPECT_EQ(literal_prefix(c.pattern), c.prefix) << c.pattern;
}

// Whatever the prefix, a name the pattern matches at its start begins with it.
TEST(LiteralPrefix, IsImpliedByEveryMatch) {
  const char* names[] = {"AR0100.ARE", "ar0100.are", "AR01.TIS", "SW1.ITM",    "SW1HX.ITM",
                         "SW1HHX.ITM", "ABC.ITM",    "abd.itm",  "A_B-C#D.2DA"};
  const char* patterns[] = {"ar01", "AR0100.ARE", "sw1h*", "sw1h?x", "sw1h+x", "ab[cd]", "a_b-c#d"};
  for (const char* p : patterns) {
    const regex::pattern re = regex::pattern::compile(p, true);
    const std::string prefix = literal_prefix(p);
    for (const char* n : names) {
      if (!re.match_at(n, 0))
        continue;
      std::string upper = n;
      for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(upper.compare(0, prefix.size(), prefix), 0) << p << " " << n;
    }
  }
}

std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

// A table with replaced and appended entries: their new texts are searched,
// the replaced file texts are not.
TEST(FindStrings, SearchesChangedEntriesToo) {
  load::game g;
  captured([&] {
    g.dialog = tlk::load_tlk(
        "d.tlk", testing::tlk_file_bytes({testing::tlk_text("a key"), testing::tlk_text("old key"),
                                          testing::tlk_text("none")}));
  });
  g.dialog.set(1, testing::tlk_text("new text"));
  g.dialog.set(2, testing::tlk_text("KEYS", "SND"));
  g.dialog.push_back(testing::tlk_text("appended key"));
  g.dialog.push_back(testing::tlk_text("nothing"));
  for (const char* pattern : {"key", "k[e]y"})
    EXPECT_EQ(captured([&] { find_strings(g, {pattern}); }),
              "String #0 is ~a key~\nString #2 is ~KEYS~ [SND]\nString #3 is ~appended key~\n")
        << pattern;
}

}  // namespace
}  // namespace tavik::queries
