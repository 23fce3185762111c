// The TLK string table: layout, damaged entries, saving, display, the text
// index and its snapshot rule.
#include "resources/tlk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "support/game_builder.h"

namespace tavik::tlk {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using testing::tlk_file_bytes;
using testing::tlk_text;

std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

tlk_table load_quietly(std::string bytes) {
  tlk_table t;
  captured([&] { t = load_tlk("d.tlk", std::move(bytes)); });
  return t;
}

// Two entries: "Hi" with sound SND and flags 5, volume 1, pitch 2; then "" .
const std::string kGoldenTlk =
    "TLK V1  "
    "\x07\x00"          // language 7 (read files keep any)
    "\x02\x00\x00\x00"  // 2 entries
    "\x46\x00\x00\x00"  // strings at 18 + 52 = 70
    "\x05\x00"
    "SND\x00\x00\x00\x00\x00"
    "\x01\x00\x00\x00"
    "\x02\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x02\x00\x00\x00"
    "\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x63\x00\x00\x00"
    "\x00\x00\x00\x00"  // length 0 at any offset: empty, no message
    "Hi"s;

TEST(TlkLoad, ReadsTheGoldenLayout) {
  tlk_table t;
  const std::string out = captured([&] { t = load_tlk("g.tlk", kGoldenTlk); });
  EXPECT_EQ(out, "[g.tlk] 2 string entries\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (tlk_entry{.flags = 5, .sound = "SND", .volume = 1, .pitch = 2, .text = "Hi"}));
  EXPECT_EQ(t[1].text, "");
  EXPECT_EQ(t.text(0), "Hi");
  EXPECT_EQ(t.sound(0), "SND");
  // Saving writes language 0 and offsets counted from the data written so far.
  std::string saved = kGoldenTlk;
  saved[8] = '\0';
  saved.replace(62, 4, "\x02\x00\x00\x00"s);  // the empty text's offset: the data length so far
  EXPECT_EQ(tlk_bytes(t), saved);
}

TEST(TlkLoad, BadTextRangeGivesAnEmptyTextAndGoesOn) {
  std::string bytes = tlk_file_bytes({tlk_text("one"), tlk_text("two"), tlk_text("three")});
  bytes.replace(18 + 26 * 1 + 18, 4, "\xf0\x00\x00\x00"s);  // entry 1 offset past the end
  tlk_table t;
  const std::string out = captured([&] { t = load_tlk("b.tlk", bytes); });
  EXPECT_EQ(out, "[b.tlk] error with string entry 1: 96 + 240 3 107\n[b.tlk] 3 string entries\n");
  EXPECT_EQ(t[0].text, "one");
  EXPECT_EQ(t[1].text, "");
  EXPECT_EQ(t[2].text, "three");
}

// Entry 1's text range at the edges of the data ("one", "two", "three":
// data at 96, 11 bytes, file of 107). A text found in range must also be
// found by a search of the file, wherever it lies.
struct range_case {
  const char* label;
  std::int32_t offset;
  std::int32_t length;
  std::string text;  // entry 1's text
  bool reported;     // the "error with string entry" line
};

class TlkRange : public ::testing::TestWithParam<range_case> {};

TEST_P(TlkRange, ReadsOrReportsTheText) {
  const range_case& c = GetParam();
  std::string bytes = tlk_file_bytes({tlk_text("one"), tlk_text("two"), tlk_text("three")});
  bytes.replace(18 + 26 + 18, 8, util::le32_bytes(c.offset) + util::le32_bytes(c.length));
  tlk_table t;
  const std::string out = captured([&] { t = load_tlk("b.tlk", bytes); });
  const std::string report =
      util::format("[b.tlk] error with string entry 1: 96 + %d %d 107\n", c.offset, c.length);
  EXPECT_EQ(out, (c.reported ? report : "") + "[b.tlk] 3 string entries\n");
  EXPECT_EQ(t.text(1), c.text);
  if (!c.text.empty()) {
    const std::vector<text_search> search{c.text};
    EXPECT_THAT(find_texts(t, search), ::testing::Contains(1u));
  }
}

INSTANTIATE_TEST_SUITE_P(Tlk, TlkRange,
                         ::testing::Values(range_case{"EndsAtTheEnd", 8, 3, "ree", false},
                                           range_case{"OneBytePastTheEnd", 8, 4, "", true},
                                           range_case{"StartsAtTheEnd", 11, 1, "", true},
                                           range_case{"EmptyAnywhere", 0x7fffffff, 0, "", false},
                                           range_case{"NegativeLength", 0, -1, "", true},
                                           range_case{"BeforeTheDataInTheFile", -96, 6, "TLK V1",
                                                      false},
                                           range_case{"BeforeTheFile", -97, 3, "", true},
                                           range_case{"HugeLength", 0, 0x7fffffff, "", true}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(TlkLoad, RejectsWrongSignatureAndTruncatedTables) {
  std::string what;
  captured([&] {
    try {
      load_tlk("x", "TLK V2  ...................."s);
    } catch (const Failure& e) {
      what = e.what();
    }
  });
  EXPECT_EQ(what, "not a valid TLK file (wrong sig)");
  const std::string good = tlk_file_bytes({tlk_text("one"), tlk_text("two")});
  for (const std::string& bad : {good.substr(0, 12), good.substr(0, 18 + 30),
                                 good.substr(0, 10) + "\xff\xff\xff\x7f"s + good.substr(14)}) {
    bool failed = false;
    const std::string out = captured([&] {
      try {
        load_tlk("t.tlk", bad);
      } catch (const Failure&) {
        failed = true;
      }
    });
    EXPECT_TRUE(failed);
    EXPECT_THAT(out, HasSubstr("ERROR unmarshaling TLK file [t.tlk]"));
  }
}

TEST(TlkSave, RoundTripsChangedTables) {
  tlk_table t = load_quietly(tlk_file_bytes({tlk_text("a"), tlk_text("bb", "S1")}));
  t.set(0, tlk_text("replaced"));
  t.push_back(tlk_text("new", "S2"));
  t.set(2, tlk_text("newer"));
  const tlk_table back = load_quietly(tlk_bytes(t));
  EXPECT_EQ(back.entries(), t.entries());
  EXPECT_EQ(back[0].text, "replaced");
  EXPECT_EQ(back[2].text, "newer");
  EXPECT_EQ(back.size(), 3u);
}

TEST(TlkDisplay, RendersEntries) {
  const tlk_table t{tlk_text("plain"), tlk_text("line\r\none\n", "SND")};
  EXPECT_EQ(tlk_display(t, 0), "~plain~");
  EXPECT_EQ(tlk_display(t, 1), "~line\r\none\n~ [SND]");
  EXPECT_EQ(tlk_display_one_line(t, 1), "~lineone~ [SND]");
  EXPECT_EQ(tlk_display(t, 2), "<Invalid Strref 2>");
  EXPECT_EQ(tlk_display(t, -1), "<Invalid Strref -1>");
  EXPECT_EQ(tlk_display_optional(std::nullopt, 0), "");
  EXPECT_EQ(tlk_display_optional(t, 0), "~plain~");
}

TEST(TlkFind, HighestEqualEntryWins) {
  std::vector<tlk_entry> entries(30, tlk_text("filler"));
  entries[10] = tlk_text("same");
  entries[20] = tlk_text("same");
  entries[25] = tlk_text("same", "OTHER");
  const tlk_table t(entries);
  const text_index index(t);
  EXPECT_EQ(find_tlk_string_indexed({"same", "", "", ""}, t, std::nullopt, index), 20u);
  EXPECT_EQ(find_tlk_string_indexed({"same", "OTHER", "", ""}, t, std::nullopt, index), 25u);
  EXPECT_THROW(find_tlk_string_indexed({"same", "NONE", "", ""}, t, std::nullopt, index),
               Not_found);
  EXPECT_THROW(find_tlk_string_indexed({"absent", "", "", ""}, t, std::nullopt, index), Not_found);
}

TEST(TlkFind, FemaleTableMustAgree) {
  const tlk_table male{tlk_text("x"), tlk_text("x"), tlk_text("x")};
  const std::optional<tlk_table> female{tlk_table{tlk_text("fa"), tlk_text("fb")}};
  const text_index index(male);
  EXPECT_EQ(find_tlk_string_indexed({"x", "", "fa", ""}, male, female, index), 0u);
  EXPECT_EQ(find_tlk_string_indexed({"x", "", "fb", ""}, male, female, index), 1u);
  // Entry 2 lies beyond the female table: never a match.
  EXPECT_THROW(find_tlk_string_indexed({"x", "", "x", ""}, male, female, index), Not_found);
}

TEST(TlkIndex, IsASnapshotOfTheTable) {
  tlk_table t = load_quietly(tlk_file_bytes({tlk_text("old"), tlk_text("other")}));
  const text_index index(t);
  t.set(0, tlk_text("new"));
  t.push_back(tlk_text("old"));
  EXPECT_EQ(index.lookup("old"), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(index.lookup("new").empty());
  EXPECT_EQ(text_index(t).lookup("old"), (std::vector<std::size_t>{2}));
}

TEST(TlkIndex, ManyEqualAndDistinctTexts) {
  std::vector<tlk_entry> entries;
  for (int i = 0; i < 5000; ++i)
    entries.push_back(tlk_text(i % 3 == 0 ? "same" : "text " + std::to_string(i)));
  const text_index index{tlk_table(entries)};
  const auto same = index.lookup("same");
  ASSERT_EQ(same.size(), 1667u);
  EXPECT_EQ(same.front(), 4998u);
  EXPECT_EQ(same.back(), 0u);
  EXPECT_EQ(index.lookup("text 4999"), (std::vector<std::size_t>{4999}));
  EXPECT_TRUE(index.lookup("text 3").empty());
}

TEST(TlkStrings, EntriesOfAStringPair) {
  const auto [male, female] = entries_of_string_pair({"m", "MS", "f", "FS"});
  EXPECT_EQ(male, (tlk_entry{.flags = 7, .sound = "MS", .volume = 0, .pitch = 0, .text = "m"}));
  EXPECT_EQ(female, (tlk_entry{.flags = 7, .sound = "FS", .volume = 0, .pitch = 0, .text = "f"}));
}

// Texts searched in the file's bytes and among the changed entries, by a
// literal in any case and by a regular expression.
TEST(TlkFindTexts, LiteralsAndExpressionsInNumberOrder) {
  tlk_table t = load_quietly(tlk_file_bytes(
      {tlk_text("The Sword Coast"), tlk_text("a sword"), tlk_text("nothing"), tlk_text("swords")}));
  t.set(2, tlk_text("now a SWORD"));
  t.push_back(tlk_text("sw0rd"));
  ASSERT_TRUE(is_plain_text("sword"));
  ASSERT_FALSE(is_plain_text("sw.rd$"));
  const std::vector<text_search> literal{std::string("sword")};
  EXPECT_EQ(find_texts(t, literal), (std::vector<std::size_t>{0, 1, 2, 3}));
  std::vector<text_search> both;
  both.emplace_back(regex::pattern::compile("sw.rd$", true));
  both.emplace_back(std::string("coast"));
  EXPECT_EQ(find_texts(t, both), (std::vector<std::size_t>{0, 1, 2, 4}));
}

// The block scan of the file against a plain search of each text, for
// needles of letters, of other bytes and of both, planted in any case at the
// starts and ends of texts of every length (so also across the scan's 16-,
// 32- and 64-byte steps and at the very end of the file). Bytes 0xC9 and 0xE9
// are no letters: they match only themselves.
TEST(TlkFindTexts, LiteralScanAgreesWithAPlainSearch) {
  const std::vector<std::string> needles = {"sword coast", "a",  "Ab", "zz",
                                            " x",          "x,", "!1", "tea"};
  const auto fold = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    return text;
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::string alphabet = "aAbBsSwWoOrRdDzZtTeE .!1x\xc9\xe9";
  for (int round = 0; round < 4; ++round) {
    std::vector<tlk_entry> entries;
    for (std::uint32_t length = 0; length < 200; ++length) {
      std::string text;
      for (std::uint32_t i = 0; i < length; ++i)
        text += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
      std::string needle = needles[next(static_cast<std::uint32_t>(needles.size()))];
      for (char& c : needle)
        if (next(2) == 0 && c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 32);
      const std::uint32_t where = next(4);
      if (where == 0)
        text = needle + text;
      else if (where == 1)
        text += needle;
      entries.push_back(tlk_text(text));
    }
    const tlk_table t = load_quietly(tlk_file_bytes(entries));
    for (const std::string& needle : needles) {
      ASSERT_TRUE(is_plain_text(needle)) << needle;
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (fold(entries[i].text).find(fold(needle)) != std::string::npos)
          expected.push_back(i);
      const std::vector<text_search> search{needle};
      EXPECT_EQ(find_texts(t, search), expected)
          << "round " << round << ", needle [" << needle << "]";
    }
  }
}

}  // namespace
}  // namespace tavik::tlk
