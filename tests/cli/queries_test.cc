// The literal prefix that narrows --biff-get's candidates: every name a
// pattern can match at its start must begin with it (case-insensitively).
#include "cli/queries.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/bytes.h"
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

// The literal search (a vector scan) gives exactly the regular expression's
// answers: hits at every position of a 16-byte block, at both ends of a text,
// across entry boundaries and in texts shorter than the needle.
TEST(FindStrings, LiteralScanAgreesWithRegex) {
  std::mt19937 random(7);
  const std::string alphabet = "kKaAtThHrR xyz.";
  std::vector<tlk::tlk_entry> entries;
  for (int i = 0; i < 400; ++i) {
    std::string text(static_cast<std::size_t>(random() % 70), ' ');
    for (char& c : text)
      c = alphabet[random() % alphabet.size()];
    entries.push_back(testing::tlk_text(text));
  }
  for (const std::string needle : {"Kathra", "kat", "k", "ka", "hr r", "x.y", "tHRa"}) {
    entries.push_back(testing::tlk_text(needle));
    entries.push_back(testing::tlk_text(needle.substr(1)));
    for (std::size_t at = 0; at < 40; ++at)
      entries.push_back(testing::tlk_text(std::string(at, 'z') + needle + "zz"));
  }
  load::game g;
  captured([&] { g.dialog = tlk::load_tlk("d.tlk", testing::tlk_file_bytes(entries)); });
  for (const std::string needle : {"Kathra", "kat", "k", "KA", "hr r", "x.y", "tHRa", "zzzzz"}) {
    // A group makes the same pattern go through the regular-expression engine.
    const std::string by_regex = captured([&] { find_strings(g, {"\\(" + needle + "\\)"}); });
    EXPECT_FALSE(by_regex.empty()) << needle;
    EXPECT_EQ(captured([&] { find_strings(g, {needle}); }), by_regex) << needle;
  }
}

// A text may lie anywhere in the file, even in the header before the string
// data: the literal scan still covers it.
TEST(FindStrings, FindsTextsPlacedBeforeTheStringData) {
  std::string bytes =
      testing::tlk_file_bytes({testing::tlk_text("first"), testing::tlk_text("second")});
  const std::int32_t strings = util::read_le32(bytes, 14);
  const std::size_t entry1 = 18 + 26;
  bytes.replace(entry1 + 18, 4, util::le32_bytes(-strings));  // the text starts at byte 0
  bytes.replace(entry1 + 22, 4, util::le32_bytes(6));
  load::game g;
  captured([&] { g.dialog = tlk::load_tlk("d.tlk", bytes); });
  EXPECT_EQ(captured([&] { find_strings(g, {"tlk v1"}); }), "String #1 is ~TLK V1~\n");
}

}  // namespace
}  // namespace tavik::queries
