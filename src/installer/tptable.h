// The symbolic locations of the patch language: names that stand for the
// byte offsets of the string fields of item, store and creature files, so a
// mod can write SAY NAME1 @5 instead of SAY 0x8 @5. The table is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavik::tptable {

struct location {
  std::string_view name;  // upper case, matched exactly
  std::int32_t offset;
};

// Every location in table order (82 names; some offsets have two names).
std::span<const location> locations();

// The offset that `name` stands for, or nullopt when it names no location.
std::optional<std::int32_t> find_location(std::string_view name);

}  // namespace tavik::tptable
