// The effect lister: the readers of effect records, the opcode names and
// the lines listed for items, spells and effect files.
#include "cli/eff_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/bytes.h"
#include "core/failure.h"
#include "support/captured_output.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/resource_builder.h"

namespace tavik::eff_table {
namespace {

using testing::feature_block;
using testing::item_spec;

// f runs while `out` is alive and take() comes last, so the string holds exactly what f printed. A
// result of f other than its output has to leave through the lambda's captures.
std::string captured(const std::function<void()>& f) {
  testing::captured_stdout out;
  f();
  return out.take();
}

std::string le32(std::int32_t v) { return util::le32_bytes(v); }

TEST(EffectReaders, ReadsEffFiles) {
  // The layout puts the signature at 0, eight zero bytes at 8, then 32-bit fields: opcode at 16,
  // target at 20, a field the test does not check at 24, parameter1 at 28 and parameter2 at 32.
  std::string eff = "EFF V2.0" + std::string(8, '\0') + le32(12) + le32(2) + le32(0) + le32(-5) +
                    le32(77) + std::string(8, '\0');
  const std::vector<effect> e = read_eff_effects(eff);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].opcode, 12);
  EXPECT_EQ(e[0].target, 2);
  EXPECT_EQ(e[0].parameter1, -5);
  EXPECT_EQ(e[0].parameter2, 77);
  // substr(8) keeps the whole body, so the version digit alone causes the failure. The next line
  // is the reverse: a right signature with none of the fields behind it.
  EXPECT_THROW(read_eff_effects("EFF V1.0" + eff.substr(8)), Failure);
  EXPECT_THROW(read_eff_effects("EFF V2.0"), Failure);
}

TEST(EffectReaders, ReadsItemBlocks) {
  // The header is 8 + 98 + 4 + 4 = 114 bytes. The offset of the effect blocks sits at byte 106 and
  // says 114, which is the very end, so the item is valid and holds no effects.
  std::string item = "ITM V1  " + std::string(98, '\0') + le32(114) + std::string(4, '\0');
  // The inner check looks at the result and the outer one at the output: an item without effects
  // must stay silent, unlike the broken ones at the end of this test.
  EXPECT_TRUE(captured([&] { EXPECT_TRUE(read_item_effects(item).empty()); }).empty());
  // One block is 48 bytes: a 16-bit opcode at 0, the target in byte 2, parameter1 at 4 and
  // parameter2 at 8, both signed 32-bit values.
  std::string block(48, '\0');
  block.replace(0, 2, util::le16_bytes(139));
  block[2] = 1;
  block.replace(4, 4, le32(1234));
  block.replace(8, 4, le32(-1));
  block[13] = 9;
  // The seven bytes of "partial" are too few for a third block of 48, so the reader must drop them
  // without a word and return two effects.
  const std::vector<effect> e = read_item_effects(item + block + block + "partial");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].opcode, 139);
  EXPECT_EQ(e[1].target, 1);
  EXPECT_EQ(e[1].parameter1, 1234);
  EXPECT_EQ(e[1].parameter2, -1);
  EXPECT_EQ(e[1].byte13, 9);
  // Offsets count from the start of the file, not from the first block: the second one starts at
  // 114 + 48 = 162.
  EXPECT_EQ(e[1].offset, 114 + 48);
  // Three ways to be unreadable: a foreign signature, a header that ends at byte 100, before the
  // offset field at 106, and an offset far past the end. Each gives an empty list and "oops"
  // instead of an exception.
  for (const std::string& bad :
       {"CRE V1.0" + item.substr(8), item.substr(0, 100), item.substr(0, 106) + le32(100000)})
    EXPECT_EQ(captured([&] { EXPECT_TRUE(read_item_effects(bad).empty()); }), "oops\n");
}

TEST(EffectReaders, FindBlocksOfABuiltItem) {
  // One ability with opcodes 12 and 139 and one global effect with 101 are expected back in the
  // order 101, 12, 139.
  const item_spec shape{.abilities = {{.effects = {{.opcode = 12}, {.opcode = 139}}}},
                        .global_effects = {{.opcode = 101, .parameter2 = 25}}};
  const std::string bytes = testing::itm_bytes(shape);
  const std::vector<effect> e = read_item_effects(bytes);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].opcode, 101);  // the equipping effects are written first
  EXPECT_EQ(e[2].opcode, 139);
  EXPECT_EQ(e[2].offset, static_cast<std::int64_t>(testing::feature_at(shape, 2)));
  // The same reader must find the blocks of a spell, built here from the same shape.
  EXPECT_EQ(read_item_effects(testing::spl_bytes(shape)).size(), 3u);
}

struct name_case {
  std::int64_t opcode;
  std::string name;
};

class EffectName : public ::testing::TestWithParam<name_case> {};

TEST_P(EffectName, IsTheTableRow) { EXPECT_EQ(effect_name(GetParam().opcode), GetParam().name); }

// Opcodes without a name show their number in hexadecimal: 61 is 3D and 319 is 13F, in capitals.
// 320 is the first one past the rows, and -1 appears as its 32-bit pattern in small letters. 187
// and 309 share one name.
INSTANTIATE_TEST_SUITE_P(
    Table, EffectName,
    ::testing::Values(name_case{0, "Bonus to AC"}, name_case{61, "Unknown (3D)"},
                      name_case{101, "Immunity to effect"}, name_case{139, "Display string"},
                      name_case{187, "Set local variable"}, name_case{309, "Set local variable"},
                      name_case{317, "Double number of attacks"}, name_case{319, "Unknown (13F)"},
                      name_case{320, "Unknown (140)"}, name_case{-1, "Unknown (ffffffff)"}),
    [](const auto& p) {
      // GoogleTest allows only letters, digits and underscores in these names, so the sign is
      // spelled out: -1 becomes Minus1.
      return p.param.opcode < 0 ? std::string("Minus") + std::to_string(-p.param.opcode)
                                : "Opcode" + std::to_string(p.param.opcode);
    });

TEST(EffectName, EveryRowFitsItsSlot) {
  int unknown = 0;
  for (int op = 0; op < 320; ++op) {
    const std::string name = effect_name(op);
    EXPECT_LE(name.size(), 39u) << op;
    if (name.starts_with("Unknown ("))
      ++unknown;
  }
  // This pins how many of the opcodes 0 to 319 have no name, so naming one of them means changing
  // this count as well.
  EXPECT_EQ(unknown, 35);
}

// A text's place in the list is its string number: {"one", "two"} makes "two" string 1.
load::game game_with(std::vector<std::string> texts) {
  load::game g;
  for (std::string& t : texts)
    g.dialog.push_back(testing::tlk_text(std::move(t)));
  return g;
}

// `lines` is what effect_lines returns and `printed` what it writes to standard output. A case
// that leaves `printed` out demands silence.
struct listing_case {
  std::string label;
  std::string ext;
  std::string bytes;
  std::string lines;  // expected output ("oops" goes to standard output)
  std::string printed = {};
};

std::vector<listing_case> listing_cases() {
  // For opcode 139, parameter1 is a string number. The test's table has two strings, so 1 finds
  // "two", while the 99 of bad_text below is out of range and is listed as an invalid reference.
  const feature_block display{.opcode = 139, .parameter1 = 1};
  const feature_block poison_immunity{.opcode = 101, .parameter2 = 25};
  const feature_block odd{.opcode = 61};
  const feature_block bad_text{.opcode = 139, .parameter1 = 99};
  // Broken items print "oops" and list nothing. In the last case the count field says 65535 but
  // only one block exists, so a single line shows that the count does not decide how many are
  // read.
  return {
      {"ItemWithThreeKinds", "ITM",
       testing::itm_bytes(
           {.abilities = {{.effects = {display, poison_immunity}}}, .global_effects = {odd}}),
       "\tUnknown (3D)\n\tDisplay string ~two~ #1\n\tImmunity to effect (Poison)\n"},
      {"SpellWithAMissingString", "SPL",
       testing::spl_bytes({.abilities = {{.effects = {bad_text}}}}),
       "\tDisplay string <Invalid Strref 99> #99\n"},
      {"EffectFile", "EFF", testing::eff_bytes(poison_immunity), "\tImmunity to effect (Poison)\n"},
      {"NegativeOpcodeInEffectFile", "EFF", testing::eff_bytes({.opcode = -2}),
       "\tUnknown (fffffffe)\n"},
      {"CreatureIsNoItem", "CRE", testing::cre_bytes({.effects = {display}}), "", "oops\n"},
      {"TruncatedItem", "ITM", testing::itm_bytes({}).substr(0, 100), "", "oops\n"},
      {"OffsetPastTheEnd", "ITM",
       testing::with_le32(testing::itm_bytes({}), testing::feature_offset_at, 0x7fffffff), "",
       "oops\n"},
      {"CountOfFFFFIsIgnored", "ITM",
       testing::with_le16(testing::itm_bytes({.global_effects = {odd}}), testing::global_count_at,
                          0xFFFF),
       "\tUnknown (3D)\n"},
  };
}

class EffectLines : public ::testing::TestWithParam<listing_case> {};

TEST_P(EffectLines, ListEachEffect) {
  const load::game g = game_with({"one", "two"});
  std::string lines;
  // The lambda stores the result through a reference, so one call yields both the returned lines
  // and the printed text.
  EXPECT_EQ(captured([&] { lines = effect_lines(g, GetParam().ext, GetParam().bytes); }),
            GetParam().printed);
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Files, EffectLines, ::testing::ValuesIn(listing_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(EffectLines, EffectFileWithWrongSignatureFails) {
  const load::game g = game_with({});
  // A bad effect file raises Failure, where a bad item only prints "oops". The second check
  // accepts any failure, as it is about the truncated body and not the wording.
  EXPECT_EQ(testing::failure_of([&] { effect_lines(g, "EFF", testing::itm_bytes({})); }),
            "Failure(\"not a valid EFF v2.0 file (wrong sig)\")");
  EXPECT_THAT(testing::failure_of([&] { effect_lines(g, "EFF", "EFF V2.0xx"); }),
              ::testing::Not("(no failure)"));
}

}  // namespace
}  // namespace tavik::eff_table
