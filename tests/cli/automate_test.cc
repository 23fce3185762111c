// The automate tool: the SAY lines of items, spells, creatures and areas,
// and the walk of a folder.
#include "cli/automate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/captured_output.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/resource_builder.h"
#include "support/tavik_run.h"

namespace tavik::automate {
namespace {

using testing::area_region;
using testing::feature_block;

// A game whose DIALOG.TLK has `n` entries, entry i reading "s<i>".
load::game game_of(std::size_t n) {
  load::game g;
  // String 70000 alone gets a sound, so just the lines for that number are expected to show [SND].
  for (std::size_t i = 0; i < n; ++i)
    g.dialog.push_back(testing::tlk_text("s" + std::to_string(i), i == 70000 ? "SND" : ""));
  return g;
}

// One call of file_strings with its expected output. `failure` is the start of the text failure_of
// returns, and its default stands for a call that runs through.
struct strings_case {
  std::string label;
  std::string ext;
  std::string bytes;
  std::int64_t minimum;
  std::string lines;
  std::string failure = "(no failure)";
};

std::vector<strings_case> strings_cases() {
  // In items and spells the opcode 139 effect is expected to yield its parameter1 as a string,
  // addressed at the start of the effect block plus 4. The opcode 12 effect beside it yields no
  // line.
  const feature_block display{.opcode = 139, .parameter1 = 70001};
  // name1 is 100, below the minimum of 62169 that the item cases use, so no NAME1 line is
  // expected; the other strings lie above it.
  const testing::item_spec item{.name1 = 100,
                                .name2 = 70000,
                                .unidentified_desc = 70002,
                                .desc = 79999,
                                .abilities = {{.effects = {{.opcode = 12}, display}}}};
  const std::string itm = testing::itm_bytes(item);
  const std::size_t block = testing::feature_at(item, 1);
  std::string regions_at_0x200 =
      testing::are_bytes({.regions = {{.info_text = 70003}, {.info_text = 70004}}});
  // Moves the region table away from its usual place at 0x11C: the offset field at 0x5C is set to
  // 0x200, the file is sized to exactly that, and the table is appended again. This shows that the
  // offset is read from the file. The info text lies 0x64 into a region, hence 0x200 + 0x64 =
  // 0x264, and the next region is 0xC4 further, at 0x328.
  regions_at_0x200 = testing::with_le32(regions_at_0x200, 0x5C, 0x200);
  regions_at_0x200.resize(0x200);
  regions_at_0x200 +=
      testing::are_bytes({.regions = {{.info_text = 70003}, {.info_text = 70004}}}).substr(0x11C);
  // The game has strings 0 to 79999, so 80000 is the first number past the end. The creature's
  // opcode 139 effect is expected to give no line, even with a minimum of 0. The cases with broken
  // bytes expect a failure together with the lines found before it.
  return {
      {"ItemAboveTheDefaultMinimum", "ITM", itm, 62169,
       "  SAY NAME2 ~s70000~ [SND] \n  SAY UNIDENTIFIED_DESC ~s70002~ \n"
       "  SAY DESC ~s79999~ \n  SAY " +
           util::format("0x%x ~s70001~ \n", block + 4)},
      {"LowMinimumTakesEveryString", "CRE",
       testing::cre_bytes({.name1 = 1, .name2 = 2, .effects = {display}}), 0,
       "  SAY NAME1 ~s1~ \n  SAY NAME2 ~s2~ \n"},
      {"SpellHasNoDesc", "SPL", testing::spl_bytes(item), 62169,
       "  SAY NAME2 ~s70000~ [SND] \n  SAY UNIDENTIFIED_DESC ~s70002~ \n  SAY " +
           util::format("0x%x ~s70001~ \n", testing::feature_at(item, 1, true) + 4)},
      {"CountAndNegativeAreNoStrings", "ITM",
       testing::itm_bytes({.name1 = 80000, .name2 = -5, .unidentified_desc = 0}), -10, ""},
      {"TruncatedItemKeepsTheLinesBefore", "ITM", itm.substr(0, 82), 62169,
       "  SAY NAME2 ~s70000~ [SND] \n", "Failure(\"read_le32"},
      {"AreaRegions", "ARE", regions_at_0x200, 62169,
       "  SAY 0x264 ~s70003~ \n  SAY 0x328 ~s70004~ \n"},
      {"AreaNineOne", "ARE",
       testing::are_bytes({.signature = "AREAV9.1", .regions = {{.info_text = 70003}}}), 62169,
       "  SAY 0x190 ~s70003~ \n"},
      {"AreaNineZeroUnsupported", "ARE", testing::are_bytes({.signature = "AREAV9.0"}), 62169,
       "  // AREAV9.0 files not supported\n"},
      {"AreaCountPastTheEnd", "ARE",
       testing::with_le16(testing::are_bytes({.regions = {{.info_text = 70003}}}), 0x5A, 0xFFFF),
       62169, "  SAY 0x180 ~s70003~ \n", "Failure(\"read_le32"},
      {"AreaTableOffsetHuge", "ARE",
       testing::with_le32(testing::are_bytes({.regions = {{}}}), 0x5C, -1), 62169, "",
       "Failure(\"read_le32"},
      {"AreaShorterThanItsSignature", "ARE", "AREA", 62169, "", "Failure(\"area file"},
  };
}

class FileStrings : public ::testing::TestWithParam<strings_case> {};

TEST_P(FileStrings, SayEveryStringAboveTheMinimum) {
  const load::game g = game_of(80000);
  const strings_case& c = GetParam();
  std::string out;
  testing::captured_stdout screen;
  EXPECT_THAT(testing::failure_of([&] { file_strings(g, c.ext, c.bytes, c.minimum, out); }),
              ::testing::StartsWith(c.failure));
  // The captured screen text is dropped; what counts is `out`, which is compared after a failure
  // too, so lines appended before the throw must still be there.
  screen.take();
  EXPECT_EQ(out, c.lines);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FileStrings, ::testing::ValuesIn(strings_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(FileStrings, FemaleTableGivesTheSecondText) {
  load::game g = game_of(3);
  // The first table's entry has no sound, so the FSND expected after both texts can only come from
  // this one.
  g.dialogf = tlk::tlk_table(
      {testing::tlk_text("f0"), testing::tlk_text("f1"), testing::tlk_text("f2", "FSND")});
  std::string out;
  file_strings(g, "CRE", testing::cre_bytes({.name1 = 2}), 0, out);
  EXPECT_EQ(out, "  SAY NAME1 ~s2~ ~f2~ [FSND]\n");
}

}  // namespace
}  // namespace tavik::automate
