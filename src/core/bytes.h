// Byte coding: little-endian integers and fixed-size fields read from and
// written to byte strings (every read checks its range and throws Failure:
// the values come from files and any of them may be out of range), and the
// ASCII case helpers that game names are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::util {

std::int32_t read_le32(std::string_view bytes, std::size_t offset);
int read_le16(std::string_view bytes, std::size_t offset);
int read_byte(std::string_view bytes, std::size_t offset);
std::string le32_bytes(std::int32_t value);
std::string le16_bytes(int value);
// Exactly n bytes: the first n of `text`, NUL-padded when shorter.
std::string pad_to_size(std::string_view text, std::size_t n);
// The n bytes at `offset`, cut before the first NUL.
std::string fixed_string_at(std::string_view bytes, std::size_t offset, std::size_t n);
// Throws Failure unless `count` rows of `row_size` bytes from `offset` lie in
// `bytes`. Values come from files: any of them may be negative or huge.
void require_table(std::string_view bytes, std::int64_t offset, std::int64_t count,
                   std::int64_t row_size, std::string_view what);

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// Case-insensitive (ASCII) equality and search.
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view haystack, std::string_view needle);

}  // namespace tavik::util
