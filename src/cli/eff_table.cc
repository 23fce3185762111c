/*
 * Lists the effects held in EFF, ITM and SPL resources as readable text. A listing starts by
 * loading the resource, then picks a reader by extension; the reader turns the raw bytes into
 * effect records, and the records are turned into one tab-indented line each before anything but
 * the heading is written to the channel. The names come from a constant table whose index is the
 * opcode itself, so a row that is inserted, dropped or moved renames the opcodes after it. The two
 * readers fail differently: the EFF one throws to its caller, while the ITM and SPL one prints a
 * short word to standard output and returns an empty list.
 */
#include "cli/eff_table.h"

#include <array>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/paths.h"
#include "resources/tlk.h"

namespace tavik::eff_table {
namespace {

// The rows 0..319. The names are those the games' editors have long shown;
// the opcodes whose meaning is unknown say so with their number.
// clang-format off
constexpr std::array<const char*, 320> kNames = {
    "Bonus to AC",  // 0
    "Attacks per 2 round bonus",  // 1
    "Awaken",  // 2
    "Berserk",  // 3
    "Calm",  // 4
    "Charm creature",  // 5
    "Charisma bonus",  // 6
    "Set item color",  // 7
    "Set colorglow solid",  // 8
    "Set colorglow pulse",  // 9
    "Constitution bonus",  // 10
    "Cure poison",  // 11
    "Damage",  // 12
    "Death",  // 13
    "Defrost",  // 14
    "Dexterity bonus",  // 15
    "Haste",  // 16
    "Current HP bonus",  // 17
    "Max HP bonus",  // 18
    "Intelligence bonus",  // 19
    "Invisibility",  // 20
    "Lore bonus",  // 21
    "Luck bonus",  // 22
    "Remove fear",  // 23
    "Panic",  // 24
    "Poison",  // 25
    "Remove curse",  // 26
    "Acid resistance bonus",  // 27
    "Cold resistance bonus",  // 28
    "Electricity resistance bonus",  // 29
    "Fire resistance bonus",  // 30
    "Magic damage resistance bonus",  // 31
    "Raise dead",  // 32
    "Save vs death bonus",  // 33
    "Save vs wands bonus",  // 34
    "Save vs polymorph bonus",  // 35
    "Save vs breath bonus",  // 36
    "Save vs spell bonus",  // 37
    "Silence",  // 38
    "Sleep",  // 39
    "Slow",  // 40
    "Sparkle",  // 41
    "Bonus wizard spells",  // 42
    "Stone to flesh",  // 43
    "Strength bonus",  // 44
    "Stun",  // 45
    "Unstun",  // 46
    "Visible",  // 47
    "Vocalize",  // 48
    "Wisdom bonus",  // 49
    "Character color 1",  // 50
    "Character color 2",  // 51
    "Character color 3",  // 52
    "Animation change",  // 53
    "THAC0 bonus",  // 54
    "Slay",  // 55
    "Reverse alignment",  // 56
    "Change alignment",  // 57
    "Dispel effects",  // 58
    "Stealth bonus",  // 59
    "Casting failure",  // 60
    "Unknown (3D)",  // 61
    "Bonus priest spells",  // 62
    "Infravision",  // 63
    "Remove infravision",  // 64
    "Blur",  // 65
    "Translucent",  // 66
    "Summon creature",  // 67
    "Unsummon creature",  // 68
    "Non-detection",  // 69
    "Remove non-detection",  // 70
    "Change sex",  // 71
    "Set reaction",  // 72
    "Attack damage bonus",  // 73
    "Blindness",  // 74
    "Cure blindness",  // 75
    "Feeblemindedness",  // 76
    "Cure feeblemindedness",  // 77
    "Disease",  // 78
    "Cure disease",  // 79
    "Deafness",  // 80
    "Cure deafness",  // 81
    "Set AI script",  // 82
    "Immunity to projectile",  // 83
    "Magical fire resistance bonus",  // 84
    "Magical cold resistance bonus",  // 85
    "Slashing resistance bonus",  // 86
    "Crushing resistance bonus",  // 87
    "Piercing resistance bonus",  // 88
    "Missile resistance bonus",  // 89
    "Lockpicking bonus",  // 90
    "Find traps bonus",  // 91
    "Pick pockets bonus",  // 92
    "Fatigue bonus",  // 93
    "Intoxification bonus",  // 94
    "Tracking bonus",  // 95
    "Change level",  // 96
    "Exceptional strength bonus",  // 97
    "Regeneration",  // 98
    "Modify duration",  // 99
    "Protection from creature type",  // 100
    "Immunity to effect",  // 101
    "Immunity to spell level",  // 102
    "Change name",  // 103
    "XP bonus",  // 104
    "Gold bonus",  // 105
    "Break morale",  // 106
    "Change portrait",  // 107
    "Reputation",  // 108
    "Hold creature",  // 109
    "Retreat from",  // 110
    "Create item",  // 111
    "Remove item",  // 112
    "Equip weapon",  // 113
    "Disallow spellcasting",  // 114
    "Detect alignment",  // 115
    "Detect invisible",  // 116
    "Clairvoyance",  // 117
    "Show creatures",  // 118
    "Mirror image",  // 119
    "Immunity to weapons",  // 120
    "Visual animation effect",  // 121
    "Create inventory item",  // 122
    "Remove inventory item",  // 123
    "Teleport",  // 124
    "Unlock",  // 125
    "Movementrate bonus",  // 126
    "Summon monsters",  // 127
    "Confusion",  // 128
    "Aid (non-cumulative)",  // 129
    "Bless (non-cumulative)",  // 130
    "Chant (non-cumulative)",  // 131
    "Draw upon holy might (non-cumulative)",  // 132
    "Luck (non-cumulative)",  // 133
    "Petrification",  // 134
    "Polymorph",  // 135
    "Force visible",  // 136
    "Bad chant (non-cumulative)",  // 137
    "Character animation change",  // 138
    "Display string",  // 139
    "Casting glow",  // 140
    "Lighting effects",  // 141
    "Display portrait icon",  // 142
    "Create item in slot",  // 143
    "Disable button",  // 144
    "Disable spellcasting",  // 145
    "Cast spell",  // 146
    "Learn spell",  // 147
    "Cast spell (scroll)",  // 148
    "Identify",  // 149
    "Find traps",  // 150
    "Summon hostile creature",  // 151
    "Play movie",  // 152
    "Sanctuary",  // 153
    "Entangle overlay",  // 154
    "Minor globe overlay",  // 155
    "Protection from normal missiles overlay",  // 156
    "Web effect overlay",  // 157
    "Grease effect overlay",  // 158
    "Mirror image effect",  // 159
    "Unknown (A0)",  // 160
    "Remove fear 2",  // 161
    "Remove paralysis",  // 162
    "Free action",  // 163
    "Slow poison",  // 164
    "Burning hands overlay",  // 165
    "Magic resistance bonus",  // 166
    "Missile THAC0 bonus",  // 167
    "Remove creature",  // 168
    "Remove portrait icon",  // 169
    "Play damage animation",  // 170
    "Give innate ability",  // 171
    "Remove spell",  // 172
    "Reduced damage from poison",  // 173
    "Play sound",  // 174
    "Hold creature type",  // 175
    "Unknown (B0)",  // 176
    "Use EFF file",  // 177
    "THAC0 vs. type bonus",  // 178
    "Damage vs. type bonus",  // 179
    "Disallow item",  // 180
    "Unknown (B5)",  // 181
    "Unknown (B6)",  // 182
    "Unknown (B7)",  // 183
    "No collision detection",  // 184
    "Hold creature 2",  // 185
    "Increase critical hits",  // 186
    "Set local variable",  // 187
    "Increase spells cast pr. round",  // 188
    "Increase casting speed factor",  // 189
    "Increase attack speed factor",  // 190
    "Unknown (BF)",  // 191
    "Find familiar",  // 192
    "Invisible detection by script",  // 193
    "Unknown (C2)",  // 194
    "Unknown (C3)",  // 195
    "Unknown (C4)",  // 196
    "Physical mirror",  // 197
    "Unknown (C6)",  // 198
    "Reflect spells",  // 199
    "Spell turning",  // 200
    "Spell deflection",  // 201
    "Unknown (CA)",  // 202
    "Damage turning",  // 203
    "Protection from spell school",  // 204
    "Spell type deflection",  // 205
    "Protection from spell",  // 206
    "Reflect specified spell",  // 207
    "Minimum HP",  // 208
    "Power word: Kill",  // 209
    "Power word: Stun",  // 210
    "Imprisonment",  // 211
    "Freedom",  // 212
    "Maze",  // 213
    "Select Spell",  // 214
    "Play 3D Effect",  // 215
    "Level drain",  // 216
    "Power word: Sleep",  // 217
    "Stoneskin effect",  // 218
    "Attack roll penalty",  // 219
    "True sight",  // 220
    "Remove spell protections",  // 221
    "Teleport field",  // 222
    "Random attack sequence",  // 223
    "Restoration",  // 224
    "Unknown (E1)",  // 225
    "Spell shield",  // 226
    "Unknown (E3)",  // 227
    "Unknown (E4)",  // 228
    "Unknown (E5)",  // 229
    "Remove magical protections",  // 230
    "Time stop",  // 231
    "Cast spell on condition",  // 232
    "Modify proficiencies",  // 233
    "Contingency",  // 234
    "Wing buffet",  // 235
    "Project image",  // 236
    "Unknown (ED)",  // 237
    "Disintegrate",  // 238
    "Farsight",  // 239
    "Remove physical protections",  // 240
    "Control creature",  // 241
    "Cure confusion",  // 242
    "Drain item charges",  // 243
    "Drain wizard spells",  // 244
    "Unknown (F5)",  // 245
    "Unknown (F6)",  // 246
    "Attack nearest creature",  // 247
    "Give item effect",  // 248
    "Use EFF file 2",  // 249
    "Maximum damage each hit",  // 250
    "Change bard song effect",  // 251
    "Set trap",  // 252
    "Set map marker 1",  // 253
    "Set map marker 2",  // 254
    "Create item 2",  // 255
    "Unknown (100)",  // 256
    "Create spell sequencer",  // 257
    "Activate spell sequencer",  // 258
    "Spell trap",  // 259
    "Unknown (104)",  // 260
    "Restore lost spell",  // 261
    "Unknown (106)",  // 262
    "Backstab bonus",  // 263
    "Drop weapons",  // 264
    "Set global variable",  // 265
    "Unknown (10A)",  // 266
    "Disable display string",  // 267
    "Clear fog of war",  // 268
    "Shake window",  // 269
    "Unpause caster",  // 270
    "Remove animation",  // 271
    "Use EFF File on condition",  // 272
    "Zone of sweet air",  // 273
    "Remove zone of sweet air",  // 274
    "Hide in shadow bonus",  // 275
    "Detect illusions bonus",  // 276
    "Set traps bonus",  // 277
    "THAC0 bonus",  // 278
    "Reenable button",  // 279
    "Wild magic",  // 280
    "Restore normal spellcasting",  // 281
    "Modify script state",  // 282
    "Use EFF file 3",  // 283
    "THACO bonus",  // 284
    "Melee weapon damage bonus",  // 285
    "Missile weapon damage bonus",  // 286
    "Remove feet circle",  // 287
    "Fist THAC0 bonus",  // 288
    "Fist damage bonus",  // 289
    "Change title",  // 290
    "Disable visual effect",  // 291
    "Immunity to backstab",  // 292
    "Unknown (125)",  // 293
    "Unknown (126)",  // 294
    "Play animation sequence",  // 295
    "Immunity to specific animation",  // 296
    "Creature uninterruptable",  // 297
    "Use 2DA file",  // 298
    "Unknown (12B)",  // 299
    "Unknown (12C)",  // 300
    "Die roll number",  // 301
    "Can use any item",  // 302
    "Backstab every hit",  // 303
    "Mass raise dead",  // 304
    "Off-hand THACO bonus",  // 305
    "Unknown (132)",  // 306
    "Tracking bonus",  // 307
    "Unknown (134)",  // 308
    "Set local variable",  // 309
    "Immune to timestop",  // 310
    "Unknown (137)",  // 311
    "Unknown (138)",  // 312
    "Unknown (139)",  // 313
    "Stoneskin protection",  // 314
    "Unknown (13B)",  // 315
    "Rest (Wish)",  // 316
    "Double number of attacks",  // 317
    "Unknown (13E)",  // 318
    "Unknown (13F)",  // 319
};
// clang-format on

effect read_effect_block(std::string_view bytes, std::size_t at) {
  // The caller passes only blocks that lie whole inside the data, and the furthest byte read here
  // is at + 13, so these reads stay in range. A new caller must keep to that or accept the
  // fallback below.
  try {
    // Positions are relative to the start of the block. For a block at 154, the opcode is the two
    // bytes at 154, the target is the byte at 156, the parameters start at 158 and 162, and byte13
    // is at 167. The offset field keeps the block's place in the whole resource, so an effect can
    // be traced back to its bytes.
    return {.opcode = util::read_le16(bytes, at),
            .target = util::read_byte(bytes, at + 2),
            .parameter1 = util::read_le32(bytes, at + 4),
            .parameter2 = util::read_le32(bytes, at + 8),
            .byte13 = util::read_byte(bytes, at + 13),
            .offset = static_cast<std::int64_t>(at)};
  } catch (const Failure&) {
    // A failed read gives a default-made effect instead of ending the loop, so the list keeps one
    // entry for each block and the later entries keep their positions.
    return {};
  }
}

}  // namespace

// Gives exactly one effect, since the whole file describes a single one. Failures are not caught
// here: a wrong signature, or a read that fails because the data ends early, reaches the caller.
std::vector<effect> read_eff_effects(std::string_view bytes) {
  // Taking substr from position 0 is valid on data of any length: input shorter than eight bytes,
  // even empty, gives a shorter view that cannot equal the signature, so it is rejected here too.
  if (bytes.substr(0, 8) != "EFF V2.0")
    throw Failure("not a valid EFF v2.0 file (wrong sig)");
  // The layout differs from the blocks inside ITM and SPL data: the opcode and target are four
  // bytes wide here, not two and one, and the parameters sit at 28 and 32. The last two fields are
  // fixed at 0 and not taken from the file.
  return {{.opcode = util::read_le32(bytes, 16),
           .target = util::read_le32(bytes, 20),
           .parameter1 = util::read_le32(bytes, 28),
           .parameter2 = util::read_le32(bytes, 32),
           .byte13 = 0,
           .offset = 0}};
}

// Walks 48-byte blocks from the effect offset to the end of the data, without consulting any
// stored count. With 250 bytes and an offset of 154, (250 - 154) / 48 gives 2 blocks, at 154 and
// 202. With 260 bytes the division still gives 2, and the 10 bytes left over are ignored.
std::vector<effect> read_item_effects(std::string_view bytes) {
  const std::string_view sig = bytes.substr(0, 8);
  try {
    // Both signatures are padded with two spaces to eight characters. The padding is part of the
    // comparison, so trimming either literal would make it match nothing.
    if (sig != "ITM V1  " && sig != "SPL V1  ")
      throw Failure("wrong signature");
    // An offset outside the data fails the whole read, like any malformed file.
    const std::int64_t first = static_cast<std::uint32_t>(util::read_le32(bytes, 106));
    // The size is made signed to match the offset. The offset itself went through an unsigned
    // 32-bit cast, so a value with its top bit set becomes a large positive number and fails the
    // check below instead of passing as a negative one.
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (first > size)
      throw Failure("effect offset outside the data");
    std::vector<effect> out;
    // The check above makes size - first zero or more, which this cast relies on: a negative count
    // would become an enormous reservation. An offset equal to the size passes the check and gives
    // an empty list.
    out.reserve(static_cast<std::size_t>((size - first) / 48));
    for (std::int64_t i = 0; i < (size - first) / 48; ++i)
      out.push_back(read_effect_block(bytes, static_cast<std::size_t>(first + 48 * i)));
    return out;
  } catch (const std::exception&) {
    // This goes to standard output, not to the channel the listing is written to, so with text
    // output sent to a file the file shows the heading alone. The messages thrown above end here
    // and are not shown.
    util::write_channel(stdout, "oops\n");
    return {};
  }
}

// Accepts any number, because opcodes and parameters come straight from file data. Rows 0 to 319
// give the table's text; everything else gets a name made from its number.
std::string effect_name(std::int64_t opcode) {
  if (opcode >= 0 && opcode < static_cast<std::int64_t>(kNames.size()))
    return kNames[static_cast<std::size_t>(opcode)];
  // The number is shown in hexadecimal, as in the table's own unknown rows: 320 becomes "Unknown
  // (140)". The cast to 32 bits gives a negative number its unsigned form, so -1 becomes "Unknown
  // (ffffffff)".
  return util::format("Unknown (%x)", static_cast<std::uint32_t>(opcode));
}

// Builds the complete text before returning it, so a failure halfway leaves no partial list in the
// output. The extension must be in upper case, since it is compared exactly.
std::string effect_lines(const load::game& g, std::string_view ext, std::string_view bytes) {
  // Every extension other than EFF goes to the ITM and SPL reader, which tells by the signature
  // whether it can read the data. Another kind of resource therefore yields an empty text, not an
  // exception.
  const std::vector<effect> effects =
      ext == "EFF" ? read_eff_effects(bytes) : read_item_effects(bytes);
  std::string out;
  for (const effect& e : effects) {
    const std::string name = effect_name(e.opcode);
    // Two opcodes get more than their name, because a parameter says what they act on. For 139,
    // parameter1 is a string number, shown as its text from the game's dialog table and then as
    // the number. For 101, parameter2 is itself an opcode and is named through the same table: a
    // value of 12 gives "Immunity to effect (Damage)".
    if (e.opcode == 139)
      out += util::format("\t%s %s #%d\n", name, tlk::tlk_display(g.dialog, e.parameter1),
                          e.parameter1);
    else if (e.opcode == 101)
      out += util::format("\t%s (%s)\n", name, effect_name(e.parameter2));
    else
      out += util::format("\t%s\n", name);
  }
  return out;
}

void list_effects(load::game& g, std::FILE* channel, const std::string& name) {
  // Upper-casing before the split is what lets a name typed as "sword.eff" reach the EFF reader.
  // The heading below still shows the name as it was typed.
  const auto [base, ext] = util::split_resource_name(util::to_upper(name));
  // Loading comes before the heading, so a resource that fails to load with an exception leaves no
  // heading behind. The loaded resource must stay alive until the last line, which reads its bytes
  // through a view.
  const load::resource r = load::load_resource(g, true, base, ext);
  util::channel_printf(channel, "[%s] has effects:\n", name);
  // The heading is already out when the bytes are read, so an EFF file with a wrong signature
  // leaves its heading in the channel and then passes the exception on.
  util::write_channel(channel, effect_lines(g, ext, r.bytes));
}

}  // namespace tavik::eff_table
