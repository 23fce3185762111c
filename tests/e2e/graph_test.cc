// --graph and --graph-svg end to end: the demo game's conversation as .dot
// files that Graphviz reads, reachability across the dialogues of one run,
// D files drawn after they compile without writing any DLG file or string
// table, the SVG rendering with and without Graphviz, and bad arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/demo_dialogues.h"
#include "support/dlg_builder.h"
#include "support/game_builder.h"
#include "support/graphviz.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

game_spec demo_game() {
  game_spec g;
  // Set before add_demo_dialogues runs: assigning the table afterwards would throw away whatever
  // that call had put in it.
  g.dialog = {tlk_text("<NO TEXT>")};
  add_demo_dialogues(g);
  return g;
}

TEST(Graph, DrawsTheDemoConversation) {
  temp_dir dir;
  demo_game().build(dir.path());
  dir.write("out/.keep", "");
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--out", "out", "--graph", "INNKEEP.DLG", "GUARD.DLG"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("[out/INNKEEP.dot] written: 3 states, 4 transitions\n"));
  EXPECT_THAT(r.out, HasSubstr("[out/GUARD.dot] written: 2 states, 3 transitions\n"));
  // GUARD's state 0 has no trigger, but the innkeeper leads to it.
  EXPECT_THAT(r.out, Not(HasSubstr("unreachable")));
  EXPECT_FALSE(dir.exists("out/INNKEEP.D"));
  // The checks above need no Graphviz and have already run; what follows has to render.
  if (!have_dot())
    GTEST_SKIP() << kNoDot;
  const rendered_svg inn = render_svg(dir.read("out/INNKEEP.dot"));
  ASSERT_EQ(inn.exit_code, 0) << inn.errors;
  const svg_graph g = svg_elements(inn.svg);
  // x0_0 stands for GUARD's state 0, drawn inside INNKEEP's graph as the target of s1. The four
  // edges below match the four transitions reported.
  EXPECT_EQ(g.nodes, (std::set<std::string>{"s0", "s1", "s2", "x0_0", "exit"}));
  EXPECT_EQ(g.edges, (std::set<std::string>{"s0->s1", "s0->exit", "s1->x0_0", "s2->exit"}));
  EXPECT_THAT(inn.svg, HasSubstr("Halt! State your business."));  // GUARD 0, in its cluster
  const rendered_svg guard = render_svg(dir.read("out/GUARD.dot"));
  ASSERT_EQ(guard.exit_code, 0) << guard.errors;
  EXPECT_EQ(svg_elements(guard.svg).edges,
            (std::set<std::string>{"s0->s1", "s0->exit", "s1->exit"}));
}

TEST(Graph, ReachabilityCountsOnlyTheRunsDialogues) {
  temp_dir dir;
  demo_game().build(dir.path());
  // Drawn alone, GUARD loses the innkeeper's link to state 0, so that state is now reported. State
  // 1 is still the target of an edge from state 0 and is not reported.
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--graph", "GUARD.DLG"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.out, HasSubstr("[GUARD.DLG] state 0 is unreachable\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("state 1 is unreachable")));
  EXPECT_TRUE(dir.exists("GUARD.dot"));
}

// States are numbered in order: start 0, middle 1, lonely 2. The jump to 7 has no target, and
// lonely has neither a trigger nor a state leading to it. Two replies, one EXIT and one EXTERN
// make the 4 transitions expected below.
const char* kDraft = R"(BEGIN ~draft~
IF ~True()~ THEN BEGIN start SAY ~Brand new words~
  IF ~~ THEN REPLY ~Go on~ GOTO middle
  IF ~~ THEN REPLY ~Jump~ GOTO 7
END
IF ~~ THEN BEGIN middle SAY ~More new words~
  IF ~~ THEN EXIT
END
IF ~~ THEN BEGIN lonely SAY ~Nobody comes here~
  IF ~~ THEN EXTERN ~INNKEEP~ 1
END
)";

TEST(Graph, DrawsDFilesWithoutWritingThem) {
  temp_dir dir;
  demo_game().build(dir.path());
  dir.write("draft.d", kDraft);
  const auto before = dir.snapshot();
  // --out names a folder of the game and --tlkout its own string table, so a DLG file or a string
  // written by mistake would show up in the snapshot.
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--graph", "--out", "override",
                                              "draft.d", "--tlkout", "dialog.tlk"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[override/DRAFT.dot] written: 3 states, 4 transitions\n"));
  EXPECT_THAT(r.out, HasSubstr("[DRAFT.DLG] state 2 is unreachable\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr("[DRAFT.DLG] state 0 transition 1 leads to missing state 7 of [DRAFT.DLG]\n"));
  auto after = dir.snapshot();
  // If the .dot is missing, operator[] yields an empty string and the erase below removes that
  // entry again; the text checks then fail, not the snapshot comparison.
  const std::string dot = after["override/DRAFT.dot"];
  after.erase("override/DRAFT.dot");
  EXPECT_EQ(after, before);  // no DLG file, no new strings in dialog.tlk
  EXPECT_THAT(dot, HasSubstr("0 (start)"));
  EXPECT_THAT(dot, HasSubstr("\\\"Brand new words\\\""));
  EXPECT_THAT(dot, HasSubstr("label=\"Go on\""));
  EXPECT_THAT(dot, HasSubstr("INNKEEP 1"));  // outside the run: a node of its own
}

TEST(Graph, SvgNeedsGraphviz) {
  temp_dir dir;
  demo_game().build(dir.path());
  dir.write("empty-path/.keep", "");
  // PATH holds one folder without programs, so dot cannot be found even where Graphviz is
  // installed. The missing program costs a warning, not the exit code.
  const run_result without = run_tavik(dir.path(), {"--game", ".", "--graph-svg", "GUARD.DLG"},
                                       with_env({{"PATH", dir.file("empty-path")}}));
  ASSERT_EQ(without.exit_code, 0);
  EXPECT_THAT(without.out, HasSubstr("WARNING: --graph-svg needs the dot program of Graphviz, "
                                     "which is not installed: only the .dot files are written\n"));
  EXPECT_TRUE(dir.exists("GUARD.dot"));
  EXPECT_FALSE(dir.exists("GUARD.svg"));
  if (!have_dot())
    GTEST_SKIP() << kNoDot;
  const run_result with = run_tavik(dir.path(), {"--game", ".", "--graph-svg", "GUARD.DLG"});
  ASSERT_EQ(with.exit_code, 0);
  EXPECT_THAT(with.out, HasSubstr("[./GUARD.svg] rendered\n"));
  EXPECT_THAT(dir.read("GUARD.svg"), HasSubstr("<svg"));
  EXPECT_FALSE(dir.exists("GUARD.svg.tmp"));
}

TEST(Graph, BadDialogues) {
  temp_dir dir;
  game_spec g = demo_game();
  // A good signature followed by 30 bytes of 0xff makes nonsense of the fields after it. The run
  // still exits with 0 and writes an empty graph.
  g.add_override("BROKEN", "DLG", "DLG V1.0" + std::string(30, '\xff'));
  g.build(dir.path());
  const run_result broken = run_tavik(dir.path(), {"--game", ".", "--graph", "BROKEN.DLG"});
  ASSERT_EQ(broken.exit_code, 0);
  EXPECT_THAT(broken.out, HasSubstr("[./BROKEN.dot] written: 0 states, 0 transitions\n"));
  // The missing dialogue comes first, and GUARD, which draws well on its own, must not be drawn
  // either.
  const run_result missing =
      run_tavik(dir.path(), {"--game", ".", "--graph", "NOPE.DLG", "GUARD.DLG"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.out, HasSubstr("ERROR: problem handling [NOPE]"));
  EXPECT_FALSE(dir.exists("GUARD.dot"));
  // No state is labelled nowhere, so the compile fails and no .dot follows.
  dir.write("bad.d", "BEGIN ~bad~ IF ~~ THEN BEGIN a SAY ~x~ IF ~~ THEN GOTO nowhere END");
  const run_result bad_d = run_tavik(dir.path(), {"--game", ".", "--graph", "bad.d"});
  EXPECT_EQ(bad_d.exit_code, 1);
  EXPECT_THAT(bad_d.out, HasSubstr("ERROR: problem processing D files"));
  EXPECT_FALSE(dir.exists("BAD.dot"));
}

}  // namespace
}  // namespace tavik::testing
