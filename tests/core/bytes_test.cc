// Little-endian coding, checked reads and fixed-size fields.
#include "core/bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/failure.h"
#include "support/captured_output.h"

namespace tavik::util {
namespace {

using tavik::testing::failure_of;
using ::testing::HasSubstr;

TEST(Bytes, LittleEndianGolden) {
  EXPECT_EQ(le32_bytes(0x12345678), std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(le32_bytes(-2), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(le16_bytes(0x1ABCD), std::string("\xcd\xab", 2));  // low 16 bits only
  // The length is passed explicitly so that the string's size does not depend on the byte values.
  const std::string bytes("\x01\x02\xfe\xff\xff\xff\x80", 7);
  EXPECT_EQ(read_le32(bytes, 2), -2);
  EXPECT_EQ(read_le16(bytes, 0), 0x0201);
  // Bytes ff 80 give 33023; read as signed they would be -32513.
  EXPECT_EQ(read_le16(bytes, 5), 0x80ff);  // unsigned
  EXPECT_EQ(read_byte(bytes, 6), 0x80);
}

TEST(Bytes, ReadsPastTheEndFail) {
  // With four bytes, each read below ends beyond offset 4: 1+4, 3+2, 4+1 and 2+8.
  const std::string bytes("\x01\x02\x03\x04", 4);
  EXPECT_THAT(failure_of([&] { read_le32(bytes, 1); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { read_le16(bytes, 3); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { read_byte(bytes, 4); }), HasSubstr("runs past the end"));
  EXPECT_THAT(failure_of([&] { fixed_string_at(bytes, 2, 8); }), HasSubstr("runs past the end"));
  // The largest offset plus 4 wraps around to 3, which a plain check of the sum would accept.
  EXPECT_THAT(failure_of([&] { read_le32(bytes, static_cast<std::size_t>(-1)); }),
              HasSubstr("runs past the end"));
}

TEST(Bytes, RequireTableRejectsHostileCounts) {
  const std::string bytes(100, '\0');
  // 20 + 8 * 10 is exactly 100, so a table may end at the last byte.
  EXPECT_NO_THROW(require_table(bytes, 20, 8, 10, "t"));
  // 91 + 10 is one byte too far, offset 101 fails even with no entries, and INT32_MAX * 10 does
  // not fit in 32 bits.
  for (const auto& [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {-1, 1}, {0, -1}, {91, 1}, {101, 0}, {0, INT32_MAX}, {INT32_MAX, INT32_MAX}})
    EXPECT_THROW(require_table(bytes, offset, count, 10, "t"), Failure) << offset << " " << count;
}

TEST(Bytes, FixedStringsAndPadding) {
  // Reading stops at the first NUL; a field without one, as in the next check, yields its full
  // width.
  EXPECT_EQ(fixed_string_at(std::string("AR0602\0\0", 8), 0, 8), "AR0602");
  EXPECT_EQ(fixed_string_at("ABCDEFGHIJ", 1, 8), "BCDEFGHI");
  EXPECT_EQ(pad_to_size("ABCDEFGHIJ", 8), "ABCDEFGH");
  EXPECT_EQ(pad_to_size("AB", 8), std::string("AB\0\0\0\0\0\0", 8));
}

}  // namespace
}  // namespace tavik::util
