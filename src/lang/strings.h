// The source form of a string, as the D, TRA and TP2 languages and the
// script compiler carry it before it has a number in the string table: a
// string number #N, a literal text pair (male and female texts and sounds),
// or a translation reference @N.
#pragma once

#include <cstdint>
#include <variant>

#include "resources/tlk.h"

namespace tavik::lang {

using tlk::string_pair;

// A string as the dialogue tools carry it: #N, a literal pair, or @N.
struct strref {
  std::int32_t number;
  bool operator==(const strref&) const = default;
};
struct local_string {
  string_pair pair;
  bool operator==(const local_string&) const = default;
};
struct tra_ref {
  std::int32_t number;
  bool operator==(const tra_ref&) const = default;
};
using tlk_string = std::variant<strref, local_string, tra_ref>;

}  // namespace tavik::lang
