// Small, real-shaped ITM, SPL, CRE, ARE and EFF images for the tests, built
// byte by byte without the program's own code: the headers at their real
// sizes, extended headers (abilities) with their feature blocks, and the
// string-number fields that mods patch. The `*_at` constants name the
// offsets, so a test can damage one field with with_le32 / with_le16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavik::testing {

// ---- Feature blocks ----------------------------------------------------------------

// One effect. In ITM, SPL and CRE V1.0 files it is a 48-byte block:
//   0 opcode (16) | 2 target (8) | 3 power (8) | 4 parameter 1 (32) | 8 parameter 2 (32)
//   12 timing (8) | 13 resistance (8) | 14 duration (32) | 18 probability 1, 2 (8 each)
//   20 resource (8 bytes) | 28 dice thrown | 32 dice sides | 36 save type | 40 save bonus
//   44 special (all 32)
// In an EFF V2.0 file the same fields sit in a 272-byte record (eff_bytes).
struct feature_block {
  int opcode = 0;
  int target = 1;
  int power = 0;
  std::int32_t parameter1 = 0;
  std::int32_t parameter2 = 0;
  int timing = 0;
  int resistance = 0;
  std::int32_t duration = 0;
  int probability1 = 100;
  int probability2 = 0;
  std::string resource = {};  // up to 8 bytes, NUL-padded
};
constexpr std::size_t feature_block_size = 48;
std::string feature_block_bytes(const feature_block& f);

// ---- Items and spells ----------------------------------------------------------------

// An extended header: an item's or spell's ability with its own effects.
struct ability {
  int attack_type = 1;  // item: 1 melee; spell: spell form 1 standard
  int range = 1;
  std::string icon = {};
  std::vector<feature_block> effects = {};
};

// Header fields both share (offsets in the 114-byte V1 header):
//   8 NAME1 | 12 NAME2 | 80 UNIDENTIFIED_DESC | 84 DESC (string numbers, 32-bit)
//   100 ability offset (32) | 104 ability count (16) | 106 feature offset (32)
//   110 first equipping/casting feature (16) | 112 their count (16)
// Layout written: header, abilities, then the feature blocks: the global
// (equipping/casting) ones first, then each ability's in ability order.
struct item_spec {
  std::string signature = "ITM V1  ";  // "SPL V1  " for spells
  std::int32_t name1 = -1;
  std::int32_t name2 = -1;
  std::int32_t unidentified_desc = -1;
  std::int32_t desc = -1;
  std::int32_t price = 0;
  std::string icon = {};
  std::vector<ability> abilities = {};
  std::vector<feature_block> global_effects = {};       // equipping (ITM) / casting (SPL)
  std::map<std::size_t, std::int32_t> extra_le32 = {};  // written last, anywhere
  std::string tail = {};                                // bytes appended after the features
};
constexpr std::size_t item_header_size = 0x72;
constexpr std::size_t item_ability_size = 0x38;   // ITM extended header
constexpr std::size_t spell_ability_size = 0x28;  // SPL extended header
constexpr std::size_t name1_at = 0x8, name2_at = 0xC, unidentified_desc_at = 0x50, desc_at = 0x54,
                      ability_offset_at = 0x64, ability_count_at = 0x68, feature_offset_at = 0x6A,
                      global_index_at = 0x6E, global_count_at = 0x70;

std::string itm_bytes(const item_spec& shape);
// The same with the SPL signature and 40-byte extended headers.
std::string spl_bytes(item_spec shape);

// Where itm_bytes/spl_bytes put the features: the offset of feature k in the
// order written (global ones first).
std::size_t feature_at(const item_spec& shape, std::size_t k, bool spell = false);

// ---- Creatures --------------------------------------------------------------------------

// CRE V1.0, 724-byte header: 8 NAME1 | 12 NAME2 | 0xA4.. 100 sound strings
// (INITIAL_MEETING ...) | 0x33 effect version (0: 48-byte blocks)
// | 0x2C4 effect offset | 0x2C8 effect count | 0x2CC dialogue (8 bytes).
struct creature_spec {
  std::int32_t name1 = -1;
  std::int32_t name2 = -1;
  std::map<std::size_t, std::int32_t> sounds = {};  // header offset -> string number
  std::vector<feature_block> effects = {};
  std::string dialogue = {};
  std::map<std::size_t, std::int32_t> extra_le32 = {};
};
constexpr std::size_t creature_header_size = 0x2D4;
constexpr std::size_t creature_effect_offset_at = 0x2C4, creature_effect_count_at = 0x2C8;
std::string cre_bytes(const creature_spec& shape);

// ---- Areas -------------------------------------------------------------------------------

// A region (trigger) of an area: 196 bytes, name at 0 (32 bytes), type at 32,
// destination area at 56, info text string number at 100 (0x64).
struct area_region {
  std::string name = {};
  int type = 0;  // 0 proximity trap, 1 info point, 2 travel
  std::int32_t info_text = -1;
  std::string destination = {};
};
constexpr std::size_t region_size = 196;

// "AREAV1.0" (284-byte header: region count 16-bit at 0x5A, table offset at
// 0x5C) or "AREAV9.1" (300-byte header: at 0x6A and 0x6C). Regions follow the
// header; actors, containers and the rest are empty.
struct area_spec {
  std::string signature = "AREAV1.0";
  std::string wed = {};
  std::string script = {};
  std::vector<area_region> regions = {};
  std::map<std::size_t, std::int32_t> extra_le32 = {};
};
std::size_t area_header_size(const std::string& signature);
std::size_t region_count_at(const std::string& signature);
std::size_t region_offset_at(const std::string& signature);
std::string are_bytes(const area_spec& shape);

// ---- Effect files ---------------------------------------------------------------------

// "EFF V2.0" twice, then opcode 16, target 20, power 24, parameter 1 at 28,
// parameter 2 at 32, timing 36, duration 40, probabilities 44 and 46,
// resource 48; 272 bytes in all.
constexpr std::size_t eff_size = 272;
std::string eff_bytes(const feature_block& f);

// ---- Damage -----------------------------------------------------------------------------

// `bytes` with the 16-bit little-endian value at `offset` replaced.
std::string with_le16(std::string bytes, std::size_t offset, int value);

}  // namespace tavik::testing
