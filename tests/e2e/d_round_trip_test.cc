// DLG -> D -> DLG: every dialogue of a small generated game, decompiled
// (with and without coupled TRA files) and compiled again in one run, gives
// back the bytes it started from, and adds no string to the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/dialogue_gen.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kDialogues = 6;
constexpr std::int32_t kStrings = 400;

dialogue_set_options options() {
  dialogue_set_options o;
  o.count = kDialogues;
  o.strings = kStrings;
  o.seed = 7;
  return o;
}

// Distinct texts, some with sounds, and a female table that differs from
// the male one now and then.
game_spec round_trip_game() {
  game_spec g;
  g.dialogf.emplace();
  for (std::int32_t i = 0; i < kStrings; ++i) {
    const std::string sound = i % 7 == 3 ? "SND" + std::to_string(i) : "";
    g.dialog.push_back(tlk_text("Line " + std::to_string(i), sound));
    g.dialogf->push_back(i % 5 == 1 ? tlk_text("Her line " + std::to_string(i), sound)
                                    : tlk_text("Line " + std::to_string(i), sound));
  }
  const auto o = options();
  for (int i = 0; i < kDialogues; ++i)
    g.add(o.name_of(i), "DLG", generated_dialogue(o, i));
  return g;
}

struct round_trip_case {
  std::string label;
  bool trans;
};

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(RoundTrip, GivesBackTheSameBytes) {
  temp_dir dir;
  round_trip_game().build(dir.path());
  dir.write("d/.keep", "");
  dir.write("back/.keep", "");
  const auto o = options();

  std::vector<std::string> decompile = {"--game", ".", "--out", "d"};
  if (GetParam().trans)
    decompile.push_back("--trans");
  for (int i = 0; i < kDialogues; ++i)
    decompile.push_back(o.name_of(i) + ".dlg");
  const auto first = run_tavik(dir.path(), decompile);
  ASSERT_EQ(first.exit_code, 0);
  ASSERT_THAT(first.out, Not(HasSubstr("ERROR"))) << first.out;

  std::vector<std::string> compile = {"--game", ".", "--out", "back", "--tlkout", "dialog.tlk"};
  for (int i = 0; i < kDialogues; ++i) {
    if (GetParam().trans)
      compile.push_back("d/" + o.name_of(i) + ".TRA");
    compile.push_back("d/" + o.name_of(i) + ".D");
  }
  const auto tlk_before = dir.read("dialog.tlk");
  const auto second = run_tavik(dir.path(), compile);
  ASSERT_EQ(second.exit_code, 0);
  ASSERT_THAT(second.out, Not(HasSubstr("ERROR"))) << second.out;

  for (int i = 0; i < kDialogues; ++i) {
    const std::string name = o.name_of(i);
    EXPECT_EQ(dir.read("back/" + name + ".DLG"), generated_dialogue(o, i)) << name;
  }
  EXPECT_EQ(dir.read("dialog.tlk"), tlk_before);
}

INSTANTIATE_TEST_SUITE_P(DCompile, RoundTrip,
                         ::testing::Values(round_trip_case{"StringNumbers", false},
                                           round_trip_case{"TranslationFiles", true}),
                         [](const auto& p) { return p.param.label; });

}  // namespace
}  // namespace tavik::testing
