// The installer's script services: compile a BAF file into override/ with a
// backup-aware write, and read a script from bytes by its extension.
#include "cli/script_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/parsing.h"
#include "dialogue/tra.h"
#include "support/game_builder.h"
#include "support/script_builder.h"
#include "support/tavik_run.h"

namespace tavik::script_services {
namespace {

using ::testing::HasSubstr;

// Each test gets its own small game in a temporary directory and runs with that directory as the
// current one, which is why the tests can use relative paths such as "bad.baf".
class ScriptServices : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::game_spec g;
    g.strings({"zero"});
    testing::add_script_tables(g, false);
    g.build(dir_.path());
    // Writing a placeholder makes sure that override/ exists before compile_baf writes its result
    // there.
    dir_.write("override/.keep", "");
    char buffer[4096];
    old_cwd_ = ::getcwd(buffer, sizeof buffer);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    // The list of game directories outlives a single test, so it is emptied first. "." then means
    // the temporary directory, which is why the chdir has to come earlier.
    load::reset_game_dirs();
    load::add_game_dir(".");
    ::testing::internal::CaptureStdout();
    game_ = load::load_game();
    ::testing::internal::GetCapturedStdout();
  }
  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time dir_ goes away.
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_.c_str()), 0); }

  testing::temp_dir dir_;
  std::string old_cwd_;
  load::game game_;
  tra::string_session strings_;
};

TEST_F(ScriptServices, CompileBafWritesIntoOverride) {
  script_session scope(game_, strings_);
  // The name has two dots and a directory: only the last extension is replaced and the path is
  // dropped, giving override/My.Script.bcs.
  dir_.write("src/My.Script.baf", "IF True() THEN RESPONSE #100 DestroySelf() END\n");
  ::testing::internal::CaptureStdout();
  compile_baf(scope, "src/My.Script.baf");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[src/My.Script.baf] parsed\n"));
  // The whole file is compared byte for byte. True() shows up as trigger 1, the response weight as
  // 100 and DestroySelf() as action 111.
  EXPECT_EQ(dir_.read("override/My.Script.bcs"),
            "SC\nCR\nCO\nTR\n1 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\n"
            "RE\n100AC\n111OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
            "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 0 0 0 0\"\" \"\" AC\nRE\nRS\nCR\nSC\n");
}

TEST_F(ScriptServices, CompileBafFailureKeepsTheOldFile) {
  script_session scope(game_, strings_);
  // Stands for an earlier result. The compile error must reach the caller and still leave this
  // content alone, so the target may not be opened for writing before the script has compiled.
  dir_.write("override/bad.bcs", "old");
  dir_.write("bad.baf", "IF Nope() THEN END");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(compile_baf(scope, "bad.baf"), parsing::Parse_error);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("ERROR: parsing [bad.baf]: Parsing.Parse_error\n"
                        "ERROR: error compiling [bad.baf]: Parsing.Parse_error\n"));
  EXPECT_EQ(dir_.read("override/bad.bcs"), "old");
}

TEST_F(ScriptServices, LoadScriptChoosesTheLanguageByExtension) {
  script_session scope(game_, strings_);
  ::testing::internal::CaptureStdout();
  // The mixed case shows that the extension is compared without regard to case.
  const bcs::Script from_baf = load_script(scope, "a.BaF", "IF True() THEN END");
  std::string text;
  // Writing the script as BCS and reading it back under a .bcs name must give an equal script.
  bcs::append_bcs(text, from_baf, false);
  const bcs::Script from_bcs = load_script(scope, "a.bcs", text);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(from_baf, from_bcs);
  ::testing::internal::CaptureStdout();
  // The same BAF text under a .bcs name is refused: the name decides the language, and the content
  // is not examined to guess it.
  EXPECT_THROW(load_script(scope, "a.bcs", "IF True() THEN END"), parsing::Parse_error);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("\tinvalid keyword [IF]\n"));
}

// BAF strings resolve only while a game is the string context, as the
// driver and the installer set it around the files they read.
TEST_F(ScriptServices, BafStringsResolveOnlyInAStringContext) {
  script_session scope(game_, strings_);
  const char* const text = "IF THEN RESPONSE #1 DisplayString(Myself,~zero~) END";
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(load_script(scope, "a.baf", text), parsing::Parse_error);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("\tunable to resolve TLK string ~zero~\n"));
  // The context is set after the session was made and still takes effect, so the session must
  // refer to strings_ and not hold a copy of it.
  strings_.context = &game_;
  ::testing::internal::CaptureStdout();
  const bcs::Script s = load_script(scope, "a.baf", text);
  ::testing::internal::GetCapturedStdout();
  strings_.context = nullptr;
  // "zero" is the first string of the fixture's game, so the text resolves to number 0.
  EXPECT_EQ(s.at(0).responses.at(0).actions.at(0).int1, 0);
}

TEST_F(ScriptServices, TheSessionCompilesAgainstItsOwnViewOfTheGame) {
  script_session scope(game_, strings_);
  EXPECT_FALSE(scope.game().extended_objects);
  // A compile without a game, as the BAF compiler has it without a session.
  dir_.write("x.baf", "IF True() THEN END");
  // A default environment has no game. The session above is still alive, so the error shows that
  // the compiler uses only the environment it is given.
  const bafparser::BafEnv no_game;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(bafparser::compile_baf_file(no_game, "x.baf"), parsing::Parse_error);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("\tno game loaded\n"));
}

// The object layout follows the KEY: extended when it lists SUBRACE.IDS.
// The scope looks the KEY up only when a script asks.
TEST(ScriptServicesGame, ExtendedObjectsFollowTheKey) {
  // Both layouts run in one process, so the game directories are reset in each round; otherwise
  // the second game could be looked up in the first one's directory.
  for (const bool extended : {false, true}) {
    testing::temp_dir dir;
    testing::game_spec plan;
    plan.strings({"zero"});
    testing::add_script_tables(plan, extended);
    plan.build(dir.path());
    load::reset_game_dirs();
    load::add_game_dir(dir.path());
    ::testing::internal::CaptureStdout();
    load::game loaded = load::load_game();
    ::testing::internal::GetCapturedStdout();
    // The game and the strings are declared before the session that uses them and so are destroyed
    // after it.
    tra::string_session strings;
    script_session scope(loaded, strings);
    EXPECT_EQ(static_cast<bool>(scope.game().extended_objects), extended) << extended;
  }
}

}  // namespace
}  // namespace tavik::script_services
