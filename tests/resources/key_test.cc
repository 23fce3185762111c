// The KEY index: layout, lookups, the type table, listings and damaged files.
#include "resources/key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "core/failure.h"
#include "support/game_builder.h"

namespace tavik::key {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using testing::key_biff_row;
using testing::key_file_bytes;
using testing::key_resource_row;

// Builds KEY indexes in memory, loads them, and checks the parsed rows, the lookups by name and
// type, the printed listings and the refusal of damaged input. The builder's output is compared
// once with an index spelled out byte by byte, and the other tests then rely on it. load_quietly
// hides the summary that loading prints, while tests that care about printed text keep what
// quiet_capture returns. Lookups that may miss come in two forms, one that throws Not_found and
// one that returns an empty optional.
std::string quiet_capture(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

key_index load_quietly(const std::string& bytes) {
  key_index k;
  quiet_capture([&] { k = load_key("chitin.key", bytes); });
  return k;
}

// A KEY of one archive "d\\A.bif" (length 0x10, locations 1) and one resource
// "AR01" of type ITM in archive 0, file 2, written out byte by byte.
const std::string kGoldenKey = std::string(
    "KEY V1  "
    "\x01\x00\x00\x00"  // 1 BIFF
    "\x01\x00\x00\x00"  // 1 resource
    "\x18\x00\x00\x00"  // BIFF table at 24
    "\x2c\x00\x00\x00"  // resource table at 44
    "\x10\x00\x00\x00"  // length 16
    "\x24\x00\x00\x00"  // name at 36
    "\x08\x00"          // name field of 8 bytes (with the NUL)
    "\x01\x00"          // locations
    "d\\A.bif\x00"      // the name
    "AR01\x00\x00\x00\x00"
    "\xed\x03"           // ITM
    "\x02\x00\x00\x00",  // archive 0, file 2
    58);

// The header takes 24 bytes, the archive row 12, the name 8 and the resource row 14, which makes
// the 58 given as the literal's length. That count is what keeps the zero bytes in the string.
TEST(KeyLoad, ReadsTheGoldenLayout) {
  std::string out;
  key_index k;
  out = quiet_capture([&] { k = load_key("x/chitin.key", kGoldenKey); });
  EXPECT_EQ(out, "[x/chitin.key] 1 BIFFs, 1 resources\n");
  ASSERT_EQ(k.biffs.size(), 1u);
  // The stored name length of 8 includes the closing NUL, which must not be part of the loaded
  // name.
  EXPECT_EQ(k.biffs[0].file_name, "d\\A.bif");
  EXPECT_EQ(k.biffs[0].length, 16);
  EXPECT_EQ(k.biffs[0].locations, 1);
  ASSERT_EQ(k.resources.size(), 1u);
  EXPECT_EQ(k.resources[0].name, "AR01");
  EXPECT_EQ(k.resources[0].type, 1005);
  EXPECT_EQ(k.resources[0].file_index, 2);
  EXPECT_EQ(k.resources[0].biff_index, 0);
  // The builder writes exactly this layout.
  EXPECT_EQ(key_file_bytes({{"d\\A.bif", 16, 1}}, {{"AR01", 1005, 0, 0, 2}}), kGoldenKey);
}

TEST(KeyLoad, SplitsTheLocator) {
  // The index lists one archive but the row names number 5. Loading accepts this, as the number is
  // checked only when the archive is looked up.
  const key_index k = load_quietly(key_file_bytes(
      {{"a.bif", 1, 1}},
      {{.name = "X", .type = 1003, .biff_index = 5, .tileset_index = 1, .file_index = 3}}));
  EXPECT_EQ(k.resources[0].biff_index, 5);
  EXPECT_EQ(k.resources[0].tileset_index, 1);
  EXPECT_EQ(k.resources[0].file_index, 3);
  // The archive number starts at bit 20, the tileset number at bit 14, and the file number fills
  // the low 14 bits: 5 * 1048576 + 1 * 16384 + 3 = 5259267.
  EXPECT_EQ(pack_locator(5, 1, 3), 5u * 1048576 + 16384 + 3);
}

TEST(KeyTypes, MapsExtensionsAndCodes) {
  EXPECT_EQ(type_of_ext("itm"), 1005);
  EXPECT_EQ(type_of_ext("2da"), 1012);
  EXPECT_EQ(type_of_ext("SRC"), 2051);
  // A code without a known extension is shown in hexadecimal and is no error, whereas an unknown
  // extension is reported in upper case and thrown as Not_found.
  EXPECT_EQ(ext_of_type(1023), "0x3FF");
  EXPECT_EQ(ext_of_type(1), "BMP");
  EXPECT_EQ(ext_of_type(0x44c), "BAH");
  std::string out = quiet_capture([] { EXPECT_THROW(type_of_ext("xyz"), Not_found); });
  EXPECT_EQ(out, "ERROR: unknown resource extension [XYZ]\n");
}

TEST(KeyFind, MatchesStoredNamesExactlyAndFirstWins) {
  const key_index k = load_quietly(
      key_file_bytes({{"data\\One.bif", 1, 1}, {"data:Two.bif", 1, 1}}, {{"lower", 1005, 0, 0, 0},
                                                                         {"DUP", 1005, 0, 0, 7},
                                                                         {"DUP", 1005, 1, 0, 9},
                                                                         {"DUP", 1006, 1, 0, 4}}));
  // The query is put into upper case but the stored name is not, so a name stored in lower case
  // cannot be found under either spelling.
  EXPECT_THROW(find_resource(k, "lower", "itm"), Not_found);
  EXPECT_THROW(find_resource(k, "LOWER", "ITM"), Not_found);
  // Two rows share this name and type; 7 belongs to the earlier one. The row of type 1006 has the
  // same name and is told apart by its type.
  EXPECT_EQ(find_resource(k, "dup", "itm").file_index, 7);
  EXPECT_EQ(find_resource(k, "Dup", "SPL").file_index, 4);
  const biff_location where = biff_of_resource(k, "dup", "spl");
  // Both the backslash and the colon in stored archive names come back as forward slashes.
  EXPECT_EQ(where.archive, "data/Two.bif");
  EXPECT_EQ(biff_of_resource(k, "DUP", "ITM").archive, "data/One.bif");
}

// Names at the edges of the 8-byte field. The index is loaded from a
// temporary: the rows it reads when asked must be its own bytes.
struct name_case {
  const char* label;
  // A std::string and not a C string, so that the query of the TrailingNul case can hold a zero
  // byte.
  std::string query;
  const char* ext;
  int file_index;  // -1: not found
};

class KeyNames : public ::testing::TestWithParam<name_case> {};

TEST_P(KeyNames, FindsExactlyTheStoredName) {
  // The file numbers differ, so the result tells which row was matched. "ABCDEFGH" fills the
  // 8-byte field and leaves no room for a NUL; a query of nine characters must not be cut down to
  // it. "AB" is padded with zeros, so a query with a NUL at its end would match if only the padded
  // fields were compared.
  const key_index k = load_quietly(key_file_bytes({{"a.bif", 1, 1}}, {{"ABCDEFGH", 1005, 0, 0, 1},
                                                                      {"AB", 1005, 0, 0, 2},
                                                                      {"AB", 1006, 0, 0, 3},
                                                                      {"A", 1005, 0, 0, 4}}));
  const name_case& c = GetParam();
  const std::optional<resource_entry> r = find_resource_or_null(k, c.query, c.ext);
  EXPECT_EQ(r ? r->file_index : -1, c.file_index);
}

INSTANTIATE_TEST_SUITE_P(Key, KeyNames,
                         ::testing::Values(name_case{"EightCharacters", "abcdefgh", "ITM", 1},
                                           name_case{"NineCharacters", "ABCDEFGHI", "ITM", -1},
                                           name_case{"SevenOfEight", "ABCDEFG", "ITM", -1},
                                           name_case{"Short", "ab", "itm", 2},
                                           name_case{"SameNameOtherType", "AB", "SPL", 3},
                                           name_case{"TrailingNul", "AB\0"s, "ITM", -1},
                                           name_case{"OneCharacter", "A", "ITM", 4},
                                           name_case{"Empty", "", "ITM", -1},
                                           name_case{"TypeNotListed", "AB", "CRE", -1}),
                         [](const auto& p) { return std::string(p.param.label); });

// Enough rows that the lookup's slots collide; duplicates after the first
// rows are never the ones found.
TEST(KeyFind, FindsEveryRowOfALargeTable) {
  std::vector<key_resource_row> rows;
  // The file number has 14 bits, and 3,000 rows stay below 16,384, so each of these rows keeps its
  // own i as a mark.
  for (int i = 0; i < 3000; ++i)
    rows.push_back({"R" + std::to_string(i), i % 2 == 0 ? 1005 : 1009, 0, 0, i % 16384});
  // Repeats the first 100 names and types with file number 9999. If a later duplicate won, the
  // loop below would find 9999 instead of i.
  for (int i = 0; i < 100; ++i)
    rows.push_back({"R" + std::to_string(i), i % 2 == 0 ? 1005 : 1009, 0, 0, 9999});
  const key_index k = load_quietly(key_file_bytes({{"a.bif", 1, 1}}, rows));
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "R" + std::to_string(i);
    EXPECT_EQ(find_resource(k, name, i % 2 == 0 ? "ITM" : "CRE").file_index, i) << name;
    // Each name exists under one type only, so asking for the other type must miss even though the
    // name is present.
    EXPECT_FALSE(find_resource_or_null(k, name, i % 2 == 0 ? "CRE" : "ITM")) << name;
  }
}

// The table has one archive and the resource points to number 3. Loading lets this pass, and the
// lookup of the archive has to fail.
TEST(KeyFind, ArchiveNumberBeyondTheTableFails) {
  const key_index k = load_quietly(key_file_bytes({{"a.bif", 1, 1}}, {{"X", 1005, 3, 0, 0}}));
  EXPECT_THROW(biff_of_resource(k, "X", "ITM"), Failure);
}

std::string listing(const std::function<void(std::FILE*)>& f) {
  std::FILE* tmp = std::tmpfile();
  f(tmp);
  // C requires repositioning between writing to a stream and reading from it; this also returns to
  // the start, where the listing begins.
  std::rewind(tmp);
  std::string out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, tmp))
    out.append(buf, n);
  // Closing a file made by tmpfile also deletes it.
  std::fclose(tmp);
  return out;
}

TEST(KeyListings, PrintInFileOrder) {
  const key_index k = load_quietly(
      key_file_bytes({{"data\\A.bif", 1234, 1}, {"data\\B.bif", 5, 12}},
                     {{"AR01", 1005, 1, 0, 3}, {"TILE", 1003, 0, 2, 0}, {"odd", 1023, 0, 0, 1}}));
  EXPECT_EQ(listing([&](std::FILE* f) { list_biffs(k, f); }),
            "[data\\A.bif]\t     1234 bytes,   1 locations\n"
            "[data\\B.bif]\t        5 bytes,  12 locations\n");
  EXPECT_EQ(listing([&](std::FILE* f) { list_files(k, f); }), "AR01.ITM\nTILE.TIS\nodd.0x3FF\n");
  // The archive name matches without regard to case, and AR01 is left out because it lies in
  // archive 1. TILE is shown with its tileset number 2, the other resource with its file number 1.
  EXPECT_EQ(listing([&](std::FILE* f) { list_biff_contents(k, f, {"DATA\\A.BIF"}); }),
            "[data\\A.bif] contains     TILE.TIS at index 2\n"
            "[data\\A.bif] contains      odd.0x3FF at index 1\n");
  EXPECT_EQ(all_resource_names(k), (std::vector<std::string>{"AR01.ITM", "TILE.TIS", "odd.0x3FF"}));
}

// One field of a valid KEY damaged per case; each must fail cleanly.
struct bad_key {
  const char* label;
  // Only truncating cases use `size`; the others overwrite as many bytes as `bytes` holds, so the
  // file keeps its length.
  std::size_t offset;  // where to overwrite (npos: truncate to `size`)
  std::string bytes;
  std::size_t size = 0;
};

TEST(KeyLoad, RejectsDamagedFiles) {
  // The counts are at 8 and 12 and the table offsets at 16 and 20. The archive row starts at 24,
  // with the name's offset at 28 and its length at 32. The whole file has 61 bytes.
  const std::string good = key_file_bytes({{"data\\A.bif", 1, 1}}, {{"AR01", 1005, 0, 0, 0}});
  // Literals without the s suffix end at their first zero byte, so "\xf0\x00\x00\x00" replaces a
  // single byte. The rest of that field is already zero, which makes the offset 240, past the end.
  // The name offset begins with a zero byte and so needs the suffix.
  const std::vector<bad_key> cases = {
      {"wrong signature", 0, "KEY V2  "},
      {"too short for a signature", std::string::npos, "", 5},
      {"header cut", std::string::npos, "", 14},
      {"huge BIFF count", 8, "\xff\xff\xff\x7f"},
      {"negative resource count", 12, "\xff\xff\xff\xff"},
      {"BIFF table past the end", 16, "\xf0\x00\x00\x00"},
      {"resource table past the end", 20, "\xff\xff\xff\xff"},
      {"name offset outside", 28, "\x00\x00\x01\x00"s},
      {"name length past the end", 32, "\xff\xff"},
      {"resource row cut", std::string::npos, "", good.size() - 3},
  };
  for (const bad_key& c : cases) {
    std::string bytes = good;
    if (c.offset == std::string::npos)
      bytes.resize(c.size);
    else
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    bool failed = false;
    quiet_capture([&] {
      try {
        load_key("k", bytes);
      } catch (const Failure&) {
        failed = true;
      }
    });
    EXPECT_TRUE(failed) << c.label;
  }
  // Three bytes are too few for a signature, and the error must still be the one for a wrong
  // signature, with this exact text.
  quiet_capture([&] {
    try {
      load_key("k", "KEY");
      ADD_FAILURE();
    } catch (const Failure& e) {
      EXPECT_STREQ(e.what(), "not a valid KEY file (wrong sig)");
    }
  });
}

}  // namespace
}  // namespace tavik::key
