/*
 * Translates symbolic field names into byte offsets through one constant table, which is the
 * single source for both public functions. Listing hands out the table itself, in its written
 * order, while lookup by name goes through a hash map derived from it on first use. Nothing
 * changes after that, so a new name needs only a new row and a matching array size.
 */
#include "installer/tptable.h"

#include <array>
#include <unordered_map>

namespace tavik::tptable {
namespace {

// From INITIAL_MEETING on the names are the 4-byte string slots of a
// creature's sounds; 0x158 and 0x15C have no name, and the last slots have
// a second name each (the games differ in how they use them).
constexpr std::array<location, 82> kLocations{{
    {"NAME1", 0x8},
    {"NAME2", 0xC},
    {"STORE_NAME", 0xC},
    {"UNIDENTIFIED_DESC", 0x50},
    {"DESC", 0x54},
    {"INITIAL_MEETING", 0xA4},
    {"MORALE", 0xA8},
    {"HAPPY", 0xAC},
    {"UNHAPPY_ANNOYED", 0xB0},
    {"UNHAPPY_SERIOUS", 0xB4},
    {"UNHAPPY_BREAKING", 0xB8},
    {"LEADER", 0xBC},
    {"TIRED", 0xC0},
    {"BORED", 0xC4},
    {"BATTLE_CRY1", 0xC8},
    {"BATTLE_CRY2", 0xCC},
    {"BATTLE_CRY3", 0xD0},
    {"BATTLE_CRY4", 0xD4},
    {"BATTLE_CRY5", 0xD8},
    {"ATTACK1", 0xDC},
    {"ATTACK2", 0xE0},
    {"ATTACK3", 0xE4},
    {"ATTACK4", 0xE8},
    {"DAMAGE", 0xEC},
    {"DYING", 0xF0},
    {"HURT", 0xF4},
    {"AREA_FOREST", 0xF8},
    {"AREA_CITY", 0xFC},
    {"AREA_DUNGEON", 0x100},
    {"AREA_DAY", 0x104},
    {"AREA_NIGHT", 0x108},
    {"SELECT_COMMON1", 0x10C},
    {"SELECT_COMMON2", 0x110},
    {"SELECT_COMMON3", 0x114},
    {"SELECT_COMMON4", 0x118},
    {"SELECT_COMMON5", 0x11C},
    {"SELECT_COMMON6", 0x120},
    {"SELECT_ACTION1", 0x124},
    {"SELECT_ACTION2", 0x128},
    {"SELECT_ACTION3", 0x12C},
    {"SELECT_ACTION4", 0x130},
    {"SELECT_ACTION5", 0x134},
    {"SELECT_ACTION6", 0x138},
    {"SELECT_ACTION7", 0x13C},
    {"INTERACTION1", 0x140},
    {"INTERACTION2", 0x144},
    {"INTERACTION3", 0x148},
    {"INTERACTION4", 0x14C},
    {"INTERACTION5", 0x150},
    {"INSULT", 0x154},
    {"COMPLIMENT1", 0x160},
    {"COMPLIMENT2", 0x164},
    {"COMPLIMENT3", 0x168},
    {"SPECIAL1", 0x16C},
    {"SPECIAL2", 0x170},
    {"SPECIAL3", 0x174},
    {"REACT_TO_DIE_GENERAL", 0x178},
    {"REACT_TO_DIE_SPECIFIC", 0x17C},
    {"MISCELLANEOUS", 0x180},
    {"RESPONSE_TO_COMPLIMENT2", 0x184},
    {"RESPONSE_TO_COMPLIMENT3", 0x188},
    {"RESPONSE_TO_INSULT1", 0x18C},
    {"RESPONSE_TO_INSULT2", 0x190},
    {"RESPONSE_TO_INSULT3", 0x194},
    {"DIALOGUE_HOSTILE", 0x198},
    {"DIALOGUE_DEFAULT", 0x19C},
    {"SELECT_RARE1", 0x1A0},
    {"SELECT_RARE2", 0x1A4},
    {"CRITICAL_HIT", 0x1A8},
    {"CRITICAL_MISS", 0x1AC},
    {"TARGET_IMMUNE", 0x1B0},
    {"INVENTORY_FULL", 0x1B4},
    {"PICKED_POCKET", 0x1B8},
    {"EXISTANCE1", 0x1BC},
    {"EXISTANCE2", 0x1C0},
    {"EXISTANCE3", 0x1C4},
    {"EXISTANCE4", 0x1C8},
    {"EXISTANCE5", 0x1CC},
    {"HIDDEN_IN_SHADOWS", 0x1BC},
    {"SPELL_DISRUPTED", 0x1C0},
    {"SET_A_TRAP", 0x1C4},
    {"BIO", 0x1CC},
}};

// Built by the first call and kept until the program ends; the language makes that initialization
// happen once even when several threads arrive together. The source table is constexpr, so a call
// during static initialization also finds it ready.
const std::unordered_map<std::string_view, std::int32_t>& index() {
  static const std::unordered_map<std::string_view, std::int32_t> map = [] {
    // The keys are views of string literals, which live as long as the program, so no name is
    // copied.
    std::unordered_map<std::string_view, std::int32_t> m;
    // emplace keeps the first row if a name were ever repeated, and the later offset would be
    // dropped silently. Names sharing an offset are no conflict: NAME2 and STORE_NAME become two
    // keys, both giving 0xC.
    for (const location& l : kLocations)
      m.emplace(l.name, l.offset);
    return m;
  }();
  return map;
}

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const location> locations() { return kLocations; }

// Matching is by exact bytes: "BIO" gives 0x1CC, the same as "EXISTANCE5", while "bio" gives
// nullopt.
std::optional<std::int32_t> find_location(std::string_view name) {
  const auto& map = index();
  const auto it = map.find(name);
  if (it == map.end())
    return std::nullopt;
  return it->second;
}

}  // namespace tavik::tptable
