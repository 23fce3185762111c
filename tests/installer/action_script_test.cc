// COMPILE of D and BAF files with USING, AUTO_TRA and the language
// directory, and EXTEND_TOP / EXTEND_BOTTOM of game scripts, on a game with
// the script tables; the translation tables are left as they were.
#include "installer/action_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/sessions.h"
#include "core/parsing.h"
#include "dialogue/dlg.h"
#include "dialogue/tra.h"
#include "resources/load.h"
#include "scripts/bafparser.h"
#include "support/demo_scripts.h"
#include "support/install_fixture.h"
#include "support/script_builder.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;
using testing::install_fixture;

// Each test builds a fresh game from script_game(), runs installer actions on it through
// install_fixture, and checks the failure text, the screen, the log and the files in override. The
// EXTEND tests mostly compare parsed block lists, so an expected script is made by joining lists.
// Tests that use %s in a path set f.ctx().language first, because the language directory takes its
// place. Strings that a compiled dialogue adds are read from the pending list of the fixture's
// sessions.
const char* const kNpcD = R"(BEGIN ~MODNPC~
IF ~True()~ THEN BEGIN hello
  SAY @1
  IF ~~ THEN EXIT
END
)";

// The BCS bytes of a BAF text, compiled with the fixture's script tables.
std::string compiled(const char* baf_text) {
  ids::script_game g = testing::make_script_game(false);
  // env keeps a pointer to g, so g must outlive the parse.
  const bafparser::BafEnv env{.game = &g, .resolve = {}, .collect = {}};
  std::string bytes;
  {
    parsing::context_guard session("X.BAF", nullptr);
    bcs::append_bcs(bytes, bafparser::parse_baf(env, baf_text), false);
  }
  return bytes;
}

// The Wait arguments of the scripts written out here all differ (11, 12, 13 and 1, 2, 3, 9), so a
// block in a result can be traced to its source.
testing::game_spec script_game() {
  testing::game_spec g;
  g.strings({"zero", "one"});
  testing::add_demo_scripts(g);  // the IDS tables and override/INNKEEP.BCS (two blocks)
  g.add("AREA01", "BCS", compiled("IF True() THEN RESPONSE #100 Wait(11) END"));
  g.add("AREA02", "BCS", compiled("IF False() THEN RESPONSE #100 Wait(12) END"));
  g.add("ARB01", "BCS", compiled("IF True() THEN RESPONSE #100 Wait(13) END"));
  g.files["mod/modnpc.d"] = kNpcD;
  g.files["mod/tra/english/modnpc.tra"] = "@1 = ~Well met, stranger.~\n";
  // Both tables define @1 with different texts, so the string that gets added tells which table
  // was read.
  g.files["mod/tra/english/using.tra"] = "@1 = ~From the USING file.~\n";
  g.files["mod/modscr.baf"] = "IF\n  True()\nTHEN\n  RESPONSE #100\n    Wait(3)\nEND\n";
  g.files["mod/scripts/one.baf"] = "IF True() THEN RESPONSE #100 Wait(1) END\n";
  g.files["mod/scripts/two.baf"] = "IF False() THEN RESPONSE #100 Wait(2) END\n";
  g.files["mod/bad.baf"] = "IF True() THEN RESPONSE #100 NoSuchAction(1) END\n";
  g.files["mod/top.baf"] =
      "IF\n  Global(\"x\",\"GLOBAL\",1)\nTHEN\n  RESPONSE #100\n    Wait(9)\nEND\n";
  g.files["mod/notascript.baf"] = "this is no script";
  return g;
}

// The new strings of the run, in number order.
std::vector<std::string> pending_texts(install_fixture& f) {
  std::vector<std::string> out;
  for (const auto& p : f.sessions().strings.pending.list())
    out.push_back(p.pair.male_text);
  return out;
}

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is what fills %s, giving mod/tra/english. No tables are listed for the
    // language itself, so the texts come from USING or AUTO_TRA.
    english_ = TpLanguage{.name = "English", .directory = "english", .tra_files = {}};
  }
  TpLanguage english_;
};

TEST_F(Scripts, CompileABafFileIntoOverride) {
  install_fixture f(script_game());
  const auto r = f.run_actions("COMPILE ~mod/modscr.baf~");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_THAT(r.printed, HasSubstr("Compiling 1 dialogues/scripts ...\n"));
  EXPECT_THAT(r.printed, HasSubstr("Processing 1 dialogues/scripts ...\n"));
  // Loading the result back shows that it parses as a script; the single IF block of the source
  // must come out as one block.
  const bcs::Script s =
      f.ctx().services.load_script("MODSCR.BCS", f.dir().read("override/modscr.bcs"));
  ASSERT_EQ(s.size(), 1u);
}

TEST_F(Scripts, CompileADirectoryOfScripts) {
  install_fixture f(script_game());
  const auto r = f.run_actions("COMPILE ~mod/scripts~");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_TRUE(f.dir().exists("override/one.bcs"));
  EXPECT_TRUE(f.dir().exists("override/two.bcs"));
}

TEST_F(Scripts, CompileADialogueWithUsingInTheChosenLanguage) {
  install_fixture f(script_game());
  f.ctx().language = english_;
  // The path becomes mod/tra/english/using.tra. Without AUTO_TRA, modnpc.tra is not consulted,
  // although it defines @1 too.
  const auto r = f.run_actions("COMPILE ~mod/modnpc.d~ USING ~mod/tra/%s/using.tra~");
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_TRUE(f.dir().exists("override/MODNPC.DLG"));
  EXPECT_EQ(pending_texts(f), std::vector<std::string>{"From the USING file."});
  // The USING table serves this compile only and must be gone from the top table afterwards.
  EXPECT_TRUE(tra::top_table(f.sessions().strings).empty());
}

TEST_F(Scripts, AutoTraFindsTheTableNamedAfterTheFile) {
  install_fixture f(script_game());
  f.ctx().language = english_;
  // AUTO_TRA belongs to the head of the file, so a whole file is parsed instead of an action list.
  // For modnpc.d the table found is mod/tra/english/modnpc.tra.
  const TpFile file = f.parse("AUTO_TRA ~mod/tra/%s~ BEGIN ~c~ COMPILE ~mod/modnpc.d~");
  const auto r = f.run(file);
  ASSERT_EQ(r.failure, "") << r.printed;
  EXPECT_EQ(pending_texts(f), std::vector<std::string>{"Well met, stranger."});
  EXPECT_TRUE(tra::top_table(f.sessions().strings).empty());
}

TEST_F(Scripts, AFailedCompileLeavesTheTranslationsAsTheyWere) {
  install_fixture f(script_game());
  f.ctx().language = english_;
  const auto r = f.run_actions("COMPILE ~mod/bad.baf~ USING ~mod/tra/%s/using.tra~");
  EXPECT_NE(r.failure, "");
  EXPECT_THAT(r.printed, HasSubstr("ERROR: error compiling [mod/bad.baf]"));
  // The table and the context must be put back on failure as well, or a later compile would see
  // them.
  EXPECT_TRUE(tra::top_table(f.sessions().strings).empty());
  EXPECT_EQ(f.sessions().strings.context, nullptr);
  EXPECT_FALSE(f.dir().exists("override/bad.bcs"));
}

bcs::Script script_in(install_fixture& f, const std::string& path) {
  // The extension in the name passed selects the format, while the bytes come from path.
  return f.ctx().services.load_script("X.BCS", f.dir().read(path));
}

bcs::Script baf(install_fixture& f, const std::string& path) {
  return f.ctx().services.load_script("X.BAF", f.dir().read(path));
}

TEST_F(Scripts, ExtendTopPutsTheNewBlocksFirst) {
  install_fixture f(script_game());
  // The old blocks must be read before the run, which overwrites this file.
  const bcs::Script old = script_in(f, "override/INNKEEP.BCS");
  const auto r = f.run_actions("EXTEND_TOP ~INNKEEP.BCS~ ~mod/top.baf~");
  ASSERT_EQ(r.failure, "") << r.printed;
  bcs::Script expected = baf(f, "mod/top.baf");
  // One new block followed by the two old ones gives three.
  expected.insert(expected.end(), old.begin(), old.end());
  EXPECT_EQ(script_in(f, "override/INNKEEP.BCS"), expected);
  EXPECT_THAT(r.printed, HasSubstr("Extending game scripts ...\n"));
  EXPECT_THAT(f.log_text(), HasSubstr("Extended script [INNKEEP.BCS] with [mod/top.baf]\n"));
}

TEST_F(Scripts, ExtendBottomPutsThemLast) {
  install_fixture f(script_game());
  const bcs::Script old = script_in(f, "override/INNKEEP.BCS");
  ASSERT_EQ(f.run_actions("EXTEND_BOTTOM ~innkeep.bcs~ ~mod/top.baf~").failure, "");
  bcs::Script expected = old;
  const bcs::Script added = baf(f, "mod/top.baf");
  expected.insert(expected.end(), added.begin(), added.end());
  // The file keeps the name it has.
  EXPECT_EQ(script_in(f, "override/INNKEEP.BCS"), expected);
}

TEST_F(Scripts, ExtendRegexpExtendsEveryMatchingScript) {
  install_fixture f(script_game());
  const auto r = f.run_actions("EXTEND_BOTTOM_REGEXP ~area0~ ~mod/top.baf~");
  ASSERT_EQ(r.failure, "") << r.printed;
  const bcs::Script added = baf(f, "mod/top.baf");
  for (const char* name : {"AREA01", "AREA02"}) {
    const bcs::Script s = script_in(f, std::string("override/") + name + ".BCS");
    // Each area script starts with one block, so one added block gives two, and s[1] is the new
    // one.
    ASSERT_EQ(s.size(), 2u) << name;
    EXPECT_EQ(s[1], added[0]) << name;
  }
  EXPECT_FALSE(f.dir().exists("override/ARB01.BCS"));
  const std::string log = f.log_text();
  // The matches are handled with AREA02 before AREA01, which the order of the log lines shows.
  EXPECT_LT(log.find("Extended script [AREA02.BCS]"), log.find("Extended script [AREA01.BCS]"));
}

TEST_F(Scripts, ExtendWithPatchesAndASourceThatIsNoScript) {
  install_fixture f(script_game());
  // The patch sees the BAF text, where Wait(9) can be found, and the compiled block then carries 4
  // as the argument.
  const auto patched =
      f.run_actions("EXTEND_TOP ~INNKEEP.BCS~ ~mod/top.baf~ REPLACE_TEXTUALLY ~Wait(9)~ ~Wait(4)~");
  ASSERT_EQ(patched.failure, "") << patched.printed;
  EXPECT_THAT(f.dir().read("override/INNKEEP.BCS"), HasSubstr("\n4 0 0 0 0\"\""));
  const auto r = f.run_actions("EXTEND_BOTTOM ~INNKEEP.BCS~ ~mod/notascript.baf~");
  EXPECT_NE(r.failure, "");
  EXPECT_TRUE(tra::top_table(f.sessions().strings).empty());
  EXPECT_EQ(f.sessions().strings.context, nullptr);
}

}  // namespace
}  // namespace tavik::tp
