// DLG -> D -> DLG: every dialogue of the demo game and of a small generated
// game, decompiled (with and without coupled TRA files) and compiled again
// in one run, gives back the bytes it started from, and adds no string to
// the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/demo_dialogues.h"
#include "support/dialogue_gen.h"
#include "support/game_builder.h"
#include "support/script_builder.h"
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
  add_script_tables(g, false);  // the scripts in D texts are checked against them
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

// Decompiles `names` from the game that `plan` builds (with --trans when
// asked), compiles the D text back in one run, and expects every dialogue's
// original bytes and an unchanged DIALOG.TLK.
void expect_round_trip(const game_spec& plan, const std::vector<std::string>& names, bool trans) {
  temp_dir dir;
  plan.build(dir.path());
  dir.write("d/.keep", "");
  dir.write("back/.keep", "");
  std::map<std::string, std::string> originals;
  for (const auto& r : plan.resources)
    if (r.ext == "DLG")
      originals[r.name] = r.bytes;

  std::vector<std::string> decompile = {"--game", ".", "--out", "d"};
  if (trans)
    decompile.push_back("--trans");
  for (const auto& name : names)
    decompile.push_back(name + ".dlg");
  const auto first = run_tavik(dir.path(), decompile);
  ASSERT_EQ(first.exit_code, 0);
  ASSERT_THAT(first.out, Not(HasSubstr("ERROR"))) << first.out;

  std::vector<std::string> compile = {"--game", ".", "--out", "back", "--tlkout", "dialog.tlk"};
  for (const auto& name : names) {
    if (trans)
      compile.push_back("d/" + name + ".TRA");
    compile.push_back("d/" + name + ".D");
  }
  const auto tlk_before = dir.read("dialog.tlk");
  const auto second = run_tavik(dir.path(), compile);
  ASSERT_EQ(second.exit_code, 0);
  ASSERT_THAT(second.out, Not(HasSubstr("ERROR"))) << second.out;

  for (const auto& name : names)
    EXPECT_EQ(dir.read("back/" + name + ".DLG"), originals.at(name)) << name;
  EXPECT_EQ(dir.read("dialog.tlk"), tlk_before);
}

class RoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(RoundTrip, GeneratedDialoguesGiveBackTheSameBytes) {
  const auto o = options();
  std::vector<std::string> names;
  for (int i = 0; i < kDialogues; ++i)
    names.push_back(o.name_of(i));
  expect_round_trip(round_trip_game(), names, GetParam());
}

// The dialogues of the demo game: one in an archive, one in override/.
TEST_P(RoundTrip, DemoDialoguesGiveBackTheSameBytes) {
  game_spec g;
  g.strings({"No, I will not.", "Greetings, traveller."});
  g.dialogf = g.dialog;
  add_script_tables(g, false);
  add_demo_dialogues(g);
  expect_round_trip(g, {"INNKEEP", "GUARD"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(DCompile, RoundTrip, ::testing::Bool(), [](const auto& p) {
  return p.param ? "TranslationFiles" : "StringNumbers";
});

}  // namespace
}  // namespace tavik::testing
