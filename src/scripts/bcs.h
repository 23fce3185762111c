// The script model shared by every script tool, and the compiled BCS form.
//
// A Script is a list of condition-response blocks. The BAF compiler and the
// BCS reader produce it; the BCS writer and the BAF printer consume it; the
// installer joins scripts block by block.
//
//   read_bcs_text / read_bcs_file   BCS text -> Script
//   write_bcs                       Script -> BCS text (layout by the game)
//   print_baf (scripts/baf_printer) Script -> readable BAF source
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "scripts/ids.h"

namespace tavik::bcs {

// An object specifier: who a trigger or action is about.
struct ObjectSpec {
  std::int32_t ea = 0;
  std::int32_t general = 0;
  std::int32_t race = 0;
  std::int32_t subrace = 0;  // extended layout only
  std::int32_t klass = 0;    // CLASS.IDS
  std::int32_t specific = 0;
  std::int32_t gender = 0;
  std::int32_t alignment = 0;
  // OBJECT.IDS values: [0] an object name or the innermost object function,
  // higher indices the functions that enclose it; 0 is unused.
  std::array<std::int32_t, 5> identifiers{};
  std::string name;  // a creature's script name
  std::array<std::int32_t, 4> rect{-1, -1, -1, -1};
  std::int32_t extra1 = 0;
  std::int32_t extra2 = 0;

  // Any specifier but subrace, any identifier or the name is set.
  bool non_empty() const;
  bool operator==(const ObjectSpec&) const = default;
};

// A bracket specifier of an object: the IDS file that names its values and
// the field it fills.
struct specifier_slot {
  const char* ids_file;
  std::int32_t ObjectSpec::*field;
};

// The bracket specifiers in their order: seven in the normal object layout,
// eight (with SUBRACE, and ALIGNMNT for ALIGN) in the extended one.
std::span<const specifier_slot> specifier_slots(bool extended);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Trigger {
  std::int32_t id = 0;
  bool negated = false;
  std::int32_t int1 = 0;
  std::int32_t int2 = 0;
  std::string string1;
  std::string string2;
  ObjectSpec object;
  std::int32_t int3 = 0;  // carried through unchanged
  bool operator==(const Trigger&) const = default;
};

struct Action {
  std::int32_t id = 0;
  ObjectSpec actor;  // empty unless the action is redirected
  ObjectSpec object2;
  ObjectSpec object3;
  std::int32_t int1 = 0;
  Point point;
  std::int32_t int2 = 0;
  std::int32_t int3 = 0;
  std::string string1;
  std::string string2;
  bool operator==(const Action&) const = default;
};

struct Response {
  long weight = 0;
  std::vector<Action> actions;
  bool operator==(const Response&) const = default;
};

struct ConditionResponse {
  std::vector<Trigger> triggers;
  std::vector<Response> responses;
  bool operator==(const ConditionResponse&) const = default;
};

using Script = std::vector<ConditionResponse>;

// ---- Typed argument values (printer and compiler) -----------------------------

using ArgValue = std::variant<std::int32_t, std::string, ObjectSpec, Point>;
// A converted argument; `taken` once take_next has handed it out.
struct TypedArg {
  ids::ArgType type;
  ArgValue value;
  bool taken = false;
};
using TypedArgs = std::vector<TypedArg>;

// Hands out the first value of `type` not handed out yet; false when none
// is left. Taken values stay in place, so the others are not moved.
bool take_next(TypedArgs& args, ids::ArgType type, ArgValue& out);

// The instructions whose variable area and name are stored as one string.
bool is_concatenated_variable(std::string_view instruction_name);

// ---- Reading ------------------------------------------------------------------

// Parses BCS text in the current parse session (which the caller pushed).
Script parse_bcs(std::string_view text);
// `parse_bcs` inside a session named `name` under "parsing .bcs files",
// then logs "[name] parsed".
Script read_bcs_text(const std::string& name, std::string_view text);
Script read_bcs_file(const std::string& path);

// ---- Writing ------------------------------------------------------------------

// Appends the BCS text of `script`; `extended` selects the 13-integer
// object layout.
void append_bcs(std::string& out, const Script& script, bool extended);
// The BCS text in the game's object layout.
std::string write_bcs(const ids::script_game& game, const Script& script);

// Appends `v` in decimal, and `s` between double quotes, the way the BCS
// writer and the BAF printer write numbers and strings.
void put_int(std::string& out, long v);
void put_quoted(std::string& out, std::string_view s);

}  // namespace tavik::bcs
