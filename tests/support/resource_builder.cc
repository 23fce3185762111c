/*
 * Assembles binary game files as strings: each builder starts from a zero-filled header, stores
 * fields at fixed offsets through put_at and put_name, then appends the variable parts. Counts and
 * offsets in a header are computed from the same vectors that are appended later, so both must
 * follow one order. Where a shape has extra_le32, it goes in after the regular fields and can
 * overwrite them. Items and spells share item_image, and feature_at repeats its layout arithmetic.
 */
#include "support/resource_builder.h"

#include <stdexcept>

namespace tavik::testing {
namespace {

// Writes `n` little-endian bytes of `value` at `at`, growing `out` with NULs
// when needed.
void put_at(std::string& out, std::size_t at, std::int64_t value, int n) {
  if (out.size() < at + static_cast<std::size_t>(n))
    out.resize(at + static_cast<std::size_t>(n), '\0');
  // Going through unsigned keeps the two's complement pattern, so -1 fills all n bytes with FF.
  // Bytes above n are dropped: 0x1234 with n = 2 is stored as 34 12.
  const auto v = static_cast<std::uint64_t>(value);
  for (int i = 0; i < n; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A NUL-padded name field of `n` bytes (longer names are cut).
void put_name(std::string& out, std::size_t at, const std::string& name, std::size_t n) {
  if (out.size() < at + n)
    out.resize(at + n, '\0');
  // A name of exactly n bytes fills the field and leaves no terminating NUL.
  for (std::size_t i = 0; i < n; ++i)
    out[at + i] = i < name.size() ? name[i] : '\0';
}

// The map yields ascending offsets, so where two 4-byte values overlap, the one at the higher
// offset wins. An offset past the end lengthens the image.
void put_extra(std::string& out, const std::map<std::size_t, std::int32_t>& extra) {
  for (const auto& [at, value] : extra)
    put_at(out, at, value, 4);
}

std::size_t feature_count(const item_spec& shape) {
  std::size_t n = shape.global_effects.size();
  for (const ability& a : shape.abilities)
    n += a.effects.size();
  return n;
}

// One extended header; `first` is the index of its first feature block.
std::string ability_bytes(const ability& a, std::size_t first, bool spell) {
  std::string out(spell ? spell_ability_size : item_ability_size, '\0');
  put_at(out, 0, a.attack_type, 1);
  put_at(out, 2, 3, 1);  // location: item/spell slot
  put_name(out, 4, a.icon, 8);
  put_at(out, 0xC, 1, 1);  // target: living actor
  put_at(out, 0xE, a.range, 2);
  put_at(out, 0x1E, static_cast<std::int64_t>(a.effects.size()), 2);
  put_at(out, 0x20, static_cast<std::int64_t>(first), 2);
  put_at(out, 0x22, 1, 2);  // charges
  return out;
}

std::string item_image(const item_spec& shape, bool spell) {
  const std::size_t ability_size = spell ? spell_ability_size : item_ability_size;
  // The feature blocks start behind all extended headers: an item with two abilities has them at
  // 114 + 2 * 56 = 226.
  const std::size_t features = item_header_size + ability_size * shape.abilities.size();
  std::string out(item_header_size, '\0');
  // Padding before cutting gives exactly 8 bytes, so replace never changes the length of the
  // image, even for a short signature.
  out.replace(0, 8, (shape.signature + "        ").substr(0, 8));
  put_at(out, name1_at, shape.name1, 4);
  put_at(out, name2_at, shape.name2, 4);
  put_at(out, 0x34, shape.price, 4);
  put_name(out, 0x3A, shape.icon, 8);
  put_at(out, unidentified_desc_at, shape.unidentified_desc, 4);
  put_at(out, desc_at, shape.desc, 4);
  put_at(out, ability_offset_at, static_cast<std::int64_t>(item_header_size), 4);
  put_at(out, ability_count_at, static_cast<std::int64_t>(shape.abilities.size()), 2);
  put_at(out, feature_offset_at, static_cast<std::int64_t>(features), 4);
  put_at(out, global_index_at, 0, 2);
  put_at(out, global_count_at, static_cast<std::int64_t>(shape.global_effects.size()), 2);
  // Counts blocks, not bytes. With 2 global effects and abilities holding 3 and 1 effects, the
  // abilities get first indices 2 and 5; the append order below must match.
  std::size_t next = shape.global_effects.size();
  for (const ability& a : shape.abilities) {
    out += ability_bytes(a, next, spell);
    next += a.effects.size();
  }
  for (const feature_block& f : shape.global_effects)
    out += feature_block_bytes(f);
  for (const ability& a : shape.abilities)
    for (const feature_block& f : a.effects)
      out += feature_block_bytes(f);
  // Runs before the tail is added, so an extra value past the features pads the image and the tail
  // lands behind it.
  put_extra(out, shape.extra_le32);
  return out + shape.tail;
}

}  // namespace

// Bytes 28 to 47 (dice, saving throw, special) have no field in feature_block and stay zero.
std::string feature_block_bytes(const feature_block& f) {
  std::string out(feature_block_size, '\0');
  put_at(out, 0, f.opcode, 2);
  put_at(out, 2, f.target, 1);
  put_at(out, 3, f.power, 1);
  put_at(out, 4, f.parameter1, 4);
  put_at(out, 8, f.parameter2, 4);
  put_at(out, 12, f.timing, 1);
  put_at(out, 13, f.resistance, 1);
  put_at(out, 14, f.duration, 4);
  put_at(out, 18, f.probability1, 1);
  put_at(out, 19, f.probability2, 1);
  put_name(out, 20, f.resource, 8);
  return out;
}

std::string itm_bytes(const item_spec& shape) { return item_image(shape, false); }

std::string spl_bytes(item_spec shape) {
  // Replaces only the default item signature, so a test can still ask for a signature of its own.
  // The shape is a by-value copy, and the caller's stays as it was.
  if (shape.signature == "ITM V1  ")
    shape.signature = "SPL V1  ";
  return item_image(shape, true);
}

std::size_t feature_at(const item_spec& shape, std::size_t k, bool spell) {
  // k counts from zero. For an item with one global effect and one ability with two, k = 1 is the
  // ability's first block, at 114 + 56 + 48 = 218.
  if (k >= feature_count(shape))
    throw std::out_of_range("feature_at: no such feature block");
  const std::size_t ability_size = spell ? spell_ability_size : item_ability_size;
  return item_header_size + ability_size * shape.abilities.size() + feature_block_size * k;
}

std::string cre_bytes(const creature_spec& shape) {
  std::string out(creature_header_size, '\0');
  out.replace(0, 8, "CRE V1.0");
  put_at(out, name1_at, shape.name1, 4);
  put_at(out, name2_at, shape.name2, 4);
  // Covers 0xA4 up to 0x234. It must come before the loop over shape.sounds, which puts real
  // string numbers over some of these -1 values.
  for (std::size_t at = 0xA4; at < 0xA4 + 4 * 100; at += 4)
    put_at(out, at, -1, 4);  // no sound strings
  for (const auto& [at, value] : shape.sounds)
    put_at(out, at, value, 4);
  put_at(out, 0x24, 10, 2);  // current and maximum hit points
  put_at(out, 0x26, 10, 2);
  put_at(out, 0x33, 0, 1);  // effects as 48-byte V1 blocks
  // Empty spell and item tables point at the end of the header.
  for (std::size_t at : {0x2A0u, 0x2A8u, 0x2B0u, 0x2B8u, 0x2BCu})
    put_at(out, at, static_cast<std::int64_t>(creature_header_size), 4);
  // Effects follow the header directly, so their offset equals that of the empty tables; only the
  // count tells whether there are any.
  put_at(out, creature_effect_offset_at, static_cast<std::int64_t>(creature_header_size), 4);
  put_at(out, creature_effect_count_at, static_cast<std::int64_t>(shape.effects.size()), 4);
  put_name(out, 0x2CC, shape.dialogue, 8);
  for (const feature_block& f : shape.effects)
    out += feature_block_bytes(f);
  put_extra(out, shape.extra_le32);
  return out;
}

// Any signature other than exactly AREAV9.1 gets the V1.0 layout, here and in the two functions
// below. The V9.1 header is 16 bytes longer, and both region fields sit 16 bytes later.
std::size_t area_header_size(const std::string& signature) {
  return signature == "AREAV9.1" ? 0x12C : 0x11C;
}
std::size_t region_count_at(const std::string& signature) {
  return signature == "AREAV9.1" ? 0x6A : 0x5A;
}
std::size_t region_offset_at(const std::string& signature) {
  return signature == "AREAV9.1" ? 0x6C : 0x5C;
}

std::string are_bytes(const area_spec& shape) {
  const std::size_t header = area_header_size(shape.signature);
  std::string out(header, '\0');
  out.replace(0, 8, (shape.signature + "        ").substr(0, 8));
  put_name(out, 8, shape.wed, 8);
  put_name(out, 0x94, shape.script, 8);
  put_at(out, region_count_at(shape.signature), static_cast<std::int64_t>(shape.regions.size()), 2);
  put_at(out, region_offset_at(shape.signature), static_cast<std::int64_t>(header), 4);
  for (const area_region& r : shape.regions) {
    // Each region is built as a row of its own, so the offsets below are relative to the region
    // and not to the file.
    std::string row(region_size, '\0');
    put_name(row, 0, r.name, 32);
    put_at(row, 0x20, r.type, 2);
    put_name(row, 0x38, r.destination, 8);
    put_at(row, 0x64, r.info_text, 4);
    out += row;
  }
  put_extra(out, shape.extra_le32);
  return out;
}

std::string eff_bytes(const feature_block& f) {
  std::string out(eff_size, '\0');
  out.replace(0, 16, "EFF V2.0EFF V2.0");
  put_at(out, 16, f.opcode, 4);
  put_at(out, 20, f.target, 4);
  put_at(out, 24, f.power, 4);
  put_at(out, 28, f.parameter1, 4);
  put_at(out, 32, f.parameter2, 4);
  put_at(out, 36, f.timing, 2);
  put_at(out, 40, f.duration, 4);
  put_at(out, 44, f.probability1, 2);
  put_at(out, 46, f.probability2, 2);
  put_name(out, 48, f.resource, 8);
  return out;
}

// Works on a copy and returns it; an offset at or past the end lengthens the copy with NULs.
std::string with_le16(std::string bytes, std::size_t offset, int value) {
  put_at(bytes, offset, value, 2);
  return bytes;
}

}  // namespace tavik::testing
