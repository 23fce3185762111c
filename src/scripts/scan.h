// Character-level helpers shared by the three script lexers (IDS, BCS, BAF):
// character classes, nesting block comments and integer conversion with
// 32-bit wrap-around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavik::scan {

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of the block comment that starts at `pos` ("/*"), comments
// nesting; npos when the text ends inside it.
inline std::size_t block_comment_end(std::string_view text, std::size_t pos) {
  int depth = 0;
  while (pos + 1 < text.size()) {
    if (text[pos] == '/' && text[pos + 1] == '*') {
      ++depth;
      pos += 2;
    } else if (text[pos] == '*' && text[pos + 1] == '/') {
      pos += 2;
      if (--depth == 0)
        return pos;
    } else {
      ++pos;
    }
  }
  return std::string_view::npos;
}

// The end of the line comment at `pos` (the line feed is not part of it).
inline std::size_t line_comment_end(std::string_view text, std::size_t pos) {
  const std::size_t lf = text.find('\n', pos);
  return lf == std::string_view::npos ? text.size() : lf;
}

// The end of the run of decimal digits at `pos`.
inline std::size_t digits_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos]))
    ++pos;
  return pos;
}

// An optional "-" and decimal digits, wrapped to 32 bits.
inline std::int32_t decimal_value(std::string_view digits) {
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  std::uint32_t v = 0;
  for (const char c : digits)
    v = v * 10u + static_cast<std::uint32_t>(c - '0');
  if (negative)
    v = 0u - v;
  return static_cast<std::int32_t>(v);
}

// Hexadecimal digits (without the 0x prefix), wrapped to 32 bits.
inline std::int32_t hex_value(std::string_view digits) {
  std::uint32_t v = 0;
  for (const char c : digits) {
    const std::uint32_t d = is_digit(c) ? static_cast<std::uint32_t>(c - '0')
                                        : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    v = v * 16u + d;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace tavik::scan
