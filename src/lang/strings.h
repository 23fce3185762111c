// The source form of a string, as the D, TRA and TP2 languages and the
// script compiler carry it before it has a number in the string table: a
// string number #N, a literal text pair (male and female texts and sounds),
// or a translation reference @N.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "resources/tlk.h"

namespace tavik::lang {

using tlk::string_pair;

// A string as the dialogue tools carry it: #N, a literal pair, or @N.
struct strref {
  std::int32_t number;
  bool operator==(const strref&) const = default;
};
// A literal pair, held out of line: dialogues carry hundreds of thousands of
// strings, and most are numbers, so a tlk_string stays as small as a number
// and a pointer. Copies copy the pair; a moved-from value reads as empty.
class local_string {
 public:
  local_string() = default;
  local_string(string_pair p) : pair_(std::make_unique<string_pair>(std::move(p))) {}
  local_string(const local_string& o)
      : pair_(o.pair_ ? std::make_unique<string_pair>(*o.pair_) : nullptr) {}
  local_string(local_string&&) noexcept = default;
  local_string& operator=(const local_string& o) {
    if (this != &o)
      pair_ = o.pair_ ? std::make_unique<string_pair>(*o.pair_) : nullptr;
    return *this;
  }
  local_string& operator=(local_string&&) noexcept = default;
  ~local_string() = default;

  const string_pair& pair() const { return pair_ ? *pair_ : empty_pair(); }
  bool operator==(const local_string& o) const { return pair() == o.pair(); }

 private:
  static const string_pair& empty_pair() {
    static const string_pair empty;
    return empty;
  }
  std::unique_ptr<string_pair> pair_;  // null: the empty pair
};
struct tra_ref {
  std::int32_t number;
  bool operator==(const tra_ref&) const = default;
};
using tlk_string = std::variant<strref, local_string, tra_ref>;

}  // namespace tavik::lang
