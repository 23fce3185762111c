// The comparison tools: the patch lines of --cmp, the STRING_SET and TRA
// text of --tlkcmp, the missing numbers of --tcmp.
#include "cli/compare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "support/captured_output.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::compare {
namespace {

using namespace std::string_literals;

// Two byte strings and the patch lines expected between them; empty `lines` means that the heading
// stands alone.
struct bytes_case {
  std::string label;
  std::string from, to;
  std::string lines;  // after the heading line
};

std::vector<bytes_case> bytes_cases() {
  const std::string base(20, 'x');
  // Copies the twenty-byte base and changes one byte, so `at` must stay below 20. The cases use 0
  // and 19 to reach both ends.
  auto with = [&](std::size_t at, char c) {
    std::string s = base;
    s[at] = c;
    return s;
  };
  // Each line gives the offset and the new value in decimal, then the value in hex and as a
  // character. The byte counts as unsigned: '\xff' must print 255, not -1. Line feed, carriage
  // return and NUL are escaped, as a raw line feed would split the patch and leave its tail
  // outside the comment.
  return {
      {"Identical", base, base, ""},
      {"Letter", base, with(16, 'A'), "\tWRITE_BYTE 16 65 // 0x41 == 'A'\n"},
      {"HighByteStaysRaw", base, with(0, '\xff'), "\tWRITE_BYTE 0 255 // 0xff == '\xff'\n"},
      {"LineFeedEscaped", base, with(3, '\n'), "\tWRITE_BYTE 3 10 // 0xa == '\\n'\n"},
      {"CarriageReturnEscaped", base, with(3, '\r'), "\tWRITE_BYTE 3 13 // 0xd == '\\r'\n"},
      {"NulEscaped", base, with(19, '\0'), "\tWRITE_BYTE 19 0 // 0x0 == '\\x00'\n"},
      {"QuoteAsItIs", base, with(1, '\''), "\tWRITE_BYTE 1 39 // 0x27 == '''\n"},
      {"SeveralInOrder", "abcd", "AbcD",
       "\tWRITE_BYTE 0 65 // 0x41 == 'A'\n\tWRITE_BYTE 3 68 // 0x44 == 'D'\n"},
  };
}

class BytePatches : public ::testing::TestWithParam<bytes_case> {};

TEST_P(BytePatches, OneLinePerChangedByte) {
  const bytes_case& c = GetParam();
  const std::string out = byte_patches("A", "B", c.from, c.to);
  // The first two arguments serve as names in the heading; the bytes compared are the last two.
  EXPECT_EQ(out, "\t// patches to turn [A] into [B]\n" + c.lines);
  // Every patch pastes as one line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
            1 + std::count(c.lines.begin(), c.lines.end(), '\n'));
}

INSTANTIATE_TEST_SUITE_P(Table, BytePatches, ::testing::ValuesIn(bytes_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(CompareBytes, DifferentLengthsGoToTheScreenOnly) {
  testing::temp_dir dir;
  dir.write("a", std::string(10, 'a'));
  dir.write("b", std::string(11, 'a'));
  std::FILE* channel = std::tmpfile();
  testing::captured_stdout out;
  compare_bytes(dir.file("a"), dir.file("b"), channel);
  EXPECT_EQ(out.take(),
            "[" + dir.file("a") + "] is 10 bytes while [" + dir.file("b") + "] is 11 bytes\n");
  // A fresh temporary file starts at position 0, so a position still at 0 shows that nothing was
  // written to the channel.
  EXPECT_EQ(std::ftell(channel), 0);
  std::fclose(channel);
}

tlk::tlk_table table(std::vector<tlk::tlk_entry> entries) { return tlk::tlk_table(entries); }

// Two string tables and the complete output expected for them, with both section headings present
// even when nothing changed.
struct tlk_case {
  std::string label;
  std::vector<tlk::tlk_entry> from, to;
  std::string text;
};

std::vector<tlk_case> tlk_cases() {
  using testing::tlk_text;
  const std::vector<tlk::tlk_entry> six = {tlk_text("a"), tlk_text("b"), tlk_text("c"),
                                           tlk_text("d"), tlk_text("e"), tlk_text("f")};
  // Works on a copy, so `six` stays intact as the first table of the other cases.
  auto changed = [&](std::size_t i, tlk::tlk_entry e) {
    auto v = six;
    v[i] = std::move(e);
    return v;
  };
  auto longer = six;
  longer.push_back(tlk_text("new"));
  // A translation number is 1000000 plus the string's index, so entry 5 becomes @1000005. A change
  // of sound alone gives no patch, but a changed text carries its sound along in the brackets.
  // Strings that just one table has are left out, whichever of the two is longer.
  return {
      {"Equal", six, six, "// TP2 File\n\n// TRA File\n"},
      {"OnlySoundDiffers", six, changed(2, tlk_text("c", "SND")), "// TP2 File\n\n// TRA File\n"},
      {"EntryFive", six, changed(5, tlk_text("Hello")),
       "// TP2 File\n\tSTRING_SET 5 @1000005\n\n// TRA File\n@1000005 = ~Hello~ []\n"},
      {"WithSound", six, changed(1, tlk_text("Bye", "BYE01")),
       "// TP2 File\n\tSTRING_SET 1 @1000001\n\n// TRA File\n@1000001 = ~Bye~ [BYE01]\n"},
      {"TildeInText", six, changed(0, tlk_text("a~b")),
       "// TP2 File\n\tSTRING_SET 0 @1000000\n\n// TRA File\n@1000000 = \"a~b\" []\n"},
      {"SecondLonger", six, longer, "// TP2 File\n\n// TRA File\n"},
      {"SecondShorter", longer, six, "// TP2 File\n\n// TRA File\n"},
  };
}

class StringTablePatches : public ::testing::TestWithParam<tlk_case> {};

TEST_P(StringTablePatches, ListTheChangedTexts) {
  EXPECT_EQ(string_table_patches(table(GetParam().from), table(GetParam().to)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, StringTablePatches, ::testing::ValuesIn(tlk_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(QuotedText, PicksADelimiterTheTextLacks) {
  EXPECT_EQ(quoted_text("plain"), "~plain~");
  EXPECT_EQ(quoted_text("say \"hi\""), "~say \"hi\"~");
  EXPECT_EQ(quoted_text("a~b"), "\"a~b\"");
  testing::captured_stdout out;
  // This text holds both a tilde and a double quote, so neither delimiter is free; the tilde is
  // expected, along with a warning on the screen.
  EXPECT_EQ(quoted_text("~\""), "~~\"~");
  EXPECT_THAT(out.take(), ::testing::StartsWith("WARNING: "));
}

// Returns everything written to the stream and closes it, so the caller must not use it
// afterwards. The rewind is needed both to get back to the start and because C requires a
// repositioning or flush between writing and reading the same stream.
std::string channel_text(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    s.append(buffer, n);
  std::fclose(f);
  return s;
}

// Two translation files given as text, and the report expected on the channel.
struct tra_case {
  std::string label;
  std::string from, to;
  std::string text;  // {A} and {B} stand for the two paths
};

std::vector<tra_case> tra_cases() {
  // Only the numbers count: the first case has other texts in another order and still reports
  // nothing missing. Missing numbers come out in ascending order, each right-aligned to eight
  // columns, so 3 follows seven blanks and 20 follows six. A number defined twice is listed twice.
  return {
      {"Same", "@1 = ~a~\n@2 = ~b~\n", "@2 = ~x~ @1 = ~y~",
       "\nAll Strings in [{A}] are also in [{B}]\n"},
      {"Sorted", "@3 = ~c~ @1 = ~a~ @20 = ~t~", "@1 = ~a~",
       "\nStrings in [{A}] that are not in [{B}]:\n       3      20\n\n"},
      {"TwiceDefinedTwiceListed", "@4 = ~a~ @4 = ~b~", "",
       "\nStrings in [{A}] that are not in [{B}]:\n       4       4\n\n"},
  };
}

class CompareTranslationFiles : public ::testing::TestWithParam<tra_case> {};

TEST_P(CompareTranslationFiles, ListTheMissingNumbers) {
  testing::temp_dir dir;
  dir.write("a.tra", GetParam().from);
  dir.write("b.tra", GetParam().to);
  std::FILE* channel = std::tmpfile();
  testing::captured_stdout out;
  compare_translation_files(dir.file("a.tra"), dir.file("b.tra"), channel);
  // Screen output is dropped here, since the report is read from the channel.
  out.take();
  std::string expected = GetParam().text;
  // Every expected text must contain both placeholders once: if find returned npos, replace would
  // throw std::out_of_range.
  for (const auto& [key, path] :
       {std::pair{"{A}"s, dir.file("a.tra")}, {"{B}"s, dir.file("b.tra")}})
    expected.replace(expected.find(key), key.size(), path);
  EXPECT_EQ(channel_text(channel), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CompareTranslationFiles, ::testing::ValuesIn(tra_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(CompareTranslations, DirectoriesPairFilesByName) {
  testing::temp_dir dir;
  dir.write("one/a.tra", "@1 = ~a~");
  dir.write("one/b.tra", "@2 = ~b~");
  dir.write("one/sub/c.tra", "@3 = ~c~");
  dir.write("two/a.tra", "@1 = ~a~");
  std::FILE* channel = std::tmpfile();
  testing::captured_stdout out;
  compare_translations(dir.file("one"), dir.file("two"), channel);
  // b.tra has no partner in the second directory. That is reported on the screen and does not end
  // the run, and the channel holds the result for a.tra alone. The file in the subdirectory leaves
  // no trace there either.
  EXPECT_THAT(out.take(), ::testing::HasSubstr("Skipping [" + dir.file("one/b.tra") + "] and [" +
                                               dir.file("two/b.tra") + "] : Sys_error("));
  EXPECT_EQ(channel_text(channel), "\nAll Strings in [" + dir.file("one/a.tra") +
                                       "] are also in [" + dir.file("two/a.tra") + "]\n");
}

TEST(CompareTranslations, MissingFirstPathFails) {
  testing::temp_dir dir;
  // Unlike a missing partner file inside a directory, a first path that does not exist makes the
  // whole call fail.
  EXPECT_THAT(testing::failure_of(
                  [&] { compare_translations(dir.file("none"), dir.file("none"), stdout); }),
              ::testing::StartsWith("Sys_error("));
}

}  // namespace
}  // namespace tavik::compare
