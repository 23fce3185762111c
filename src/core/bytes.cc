/*
 * Converts integers and fixed-width text to and from little-endian byte strings, and folds letter
 * case for ASCII letters only. Each reader hands its offset and width to require_table first, so
 * it indexes the bytes only after that check has returned without throwing. The writers and
 * pad_to_size build new strings and check nothing. No function keeps state between calls.
 */
#include "core/bytes.h"

#include <algorithm>

#include "core/failure.h"

namespace tavik::util {

void require_table(std::string_view bytes, std::int64_t offset, std::int64_t count,
                   std::int64_t row_size, std::string_view what) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  // The offset is tested before the subtraction, so size - offset is not negative when it is used.
  // In 10 bytes, one 4-byte row at offset 8 throws (4 > 2), while zero rows at offset 10 pass.
  if (offset < 0 || count < 0 || offset > size || count * row_size > size - offset)
    throw Failure(std::string(what) + " runs past the end of the data (offset " +
                  std::to_string(offset) + ", " + std::to_string(count) + " rows of " +
                  std::to_string(row_size) + " bytes, data of " + std::to_string(size) + " bytes)");
}

std::int32_t read_le32(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 4, "read_le32");
  std::uint32_t v = 0;
  // Lowest byte first, in unsigned arithmetic: 01 02 00 00 gives 1 + 2 * 256 = 513, and FF FF FF
  // FF turns into -1 in the final cast.
  for (std::size_t i = 0; i < 4; ++i)
    v |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  return static_cast<std::int32_t>(v);
}

int read_le16(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 2, "read_le16");
  // Not sign-extended, unlike read_le32: FF FF gives 65535.
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

int read_byte(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 1, "read_byte");
  return static_cast<unsigned char>(bytes[offset]);
}

std::string le32_bytes(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// Keeps the low 16 bits only: -1 is written as FF FF, which read_le16 returns as 65535.
std::string le16_bytes(int value) {
  std::string out(2, '\0');
  out[0] = static_cast<char>(value & 0xff);
  out[1] = static_cast<char>((value >> 8) & 0xff);
  return out;
}

std::string pad_to_size(std::string_view text, std::size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, '\0');
  return out;
}

std::string fixed_string_at(std::string_view bytes, std::size_t offset, std::size_t n) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, static_cast<std::int64_t>(n),
                "fixed-size string");
  const std::string_view field = bytes.substr(offset, n);
  // A field filled to its last byte has no NUL: find then gives npos and substr keeps all n bytes.
  return std::string(field.substr(0, field.find('\0')));
}

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters
  // from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_char(x) == upper_char(y);
         });
}

bool icontains(std::string_view haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char x, char y) { return upper_char(x) == upper_char(y); }) !=
         haystack.end();
}

}  // namespace tavik::util
