// Scripts end to end: BAF arguments compiled into BCS and BCS arguments
// decompiled into BAF in --out, both object layouts, strings of BAF texts,
// the reports of bad scripts, the checks of scripts written in D files, and
// the round trip of generated scripts through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/game_builder.h"
#include "support/script_builder.h"
#include "support/script_generator.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void build_game(const temp_dir& dir, bool extended) {
  game_spec g;
  // "Hello" is string 2 and the table ends there, so the first string a script adds gets number 3.
  // Several tests look for these two numbers.
  g.strings({"zero", "one", "Hello"});
  add_script_tables(g, extended);
  g.add("OGRE", "CRE", named_resource(16, 12, 1));
  g.build(dir.path());
  // Puts a file into out so that the folder exists before a run names it with --out.
  dir.write("out/.keep", "");
}

const char* const kSource =
    "IF\n  See([PC])\n  !Global(\"met\",\"LOCALS\",0)\nTHEN\n  RESPONSE #100\n"
    "    CreateCreature(\"ogre\",[10.20],0)\nEND\n";

TEST(ScriptFiles, BafArgumentCompilesIntoOut) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("x.baf", kSource);
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.baf"});
  EXPECT_THAT(r.out, HasSubstr("[x.baf] parsed\n"));
  // The negated Global differs from See by the 1 in its third number. Its two strings are joined
  // with the scope first, giving "LOCALSmet". In the action, [10.20] becomes the 10 and 20 before
  // "ogre", and the response weight 100 stands directly before AC.
  EXPECT_EQ(
      dir.read("out/x.bcs"),
      "SC\nCR\nCO\nTR\n16394 0 0 0 0 \"\" \"\" OB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
      "TR\n16407 0 1 0 0 \"LOCALSmet\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
      "CO\nRS\nRE\n100AC\n7OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
      "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n0 10 20 0 0\"ogre\" \"\" AC\nRE\nRS\nCR\nSC\n");
}

TEST(ScriptFiles, BcsArgumentDecompilesIntoOut) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("x.baf", kSource);
  run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.baf"});
  // The compiled script is the input here, so this test also depends on the compiler. The new name
  // y makes the result out/y.baf.
  dir.write("y.bcs", dir.read("out/x.bcs"));
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", "y.bcs"});
  EXPECT_THAT(r.out, HasSubstr("[y.bcs] parsed\n"));
  // The result is the source text plus two additions: the creature's string as a comment and an
  // empty line after the block.
  EXPECT_EQ(dir.read("out/y.baf"),
            "IF\n  See([PC])\n  !Global(\"met\",\"LOCALS\",0)\nTHEN\n  RESPONSE #100\n"
            "    CreateCreature(\"ogre\",[10.20],0)  // ~one~\nEND\n\n");
}

// A comment names the creature's string when override/ (in any letter
// case, before the archives) or the KEY has a file long enough for it,
// else the name as the script holds it.
TEST(ScriptFiles, BcsCommentsFindCreaturesInOverrideAndArchives) {
  temp_dir dir;
  build_game(dir, false);
  // Wolf is only in override, under a mixed-case name, and refers to string 2. The script asks for
  // "wolf" in lower case.
  dir.write("override/Wolf.cre", named_resource(16, 12, 2));
  dir.write("override/EMPTY.CRE", "");
  // These 8 bytes end before the place of the string number, so the comment falls back to the
  // name, just as for the empty file and for "none", which has no file.
  dir.write("override/SHORT.CRE", "CRE V1.0");
  dir.write("x.baf",
            "IF\n  True()\nTHEN\n  RESPONSE #100\n    CreateCreature(\"wolf\",[1.2],0)\n"
            "    CreateCreature(\"ogre\",[1.2],0)\n    CreateCreature(\"empty\",[1.2],0)\n"
            "    CreateCreature(\"short\",[1.2],0)\n    CreateCreature(\"none\",[1.2],0)\n"
            "END\n");
  // Asserted rather than expected, because the rest of the test needs the compiled script.
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.baf"}).exit_code, 0);
  dir.write("y.bcs", dir.read("out/x.bcs"));
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", "y.bcs"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.read("out/y.baf"),
            "IF\n  True()\nTHEN\n  RESPONSE #100\n"
            "    CreateCreature(\"wolf\",[1.2],0)  // ~Hello~\n"
            "    CreateCreature(\"ogre\",[1.2],0)  // ~one~\n"
            "    CreateCreature(\"empty\",[1.2],0)  // empty\n"
            "    CreateCreature(\"short\",[1.2],0)  // short\n"
            "    CreateCreature(\"none\",[1.2],0)  // none\nEND\n\n");
  // The archive still holds the creature with string 1. The same y.bcs now has to show string 0,
  // which proves that override is asked first.
  dir.write("override/ogre.CRE", named_resource(16, 12, 0));
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--out", "out", "y.bcs"}).exit_code, 0);
  EXPECT_THAT(dir.read("out/y.baf"), HasSubstr("(\"ogre\",[1.2],0)  // ~zero~\n"));
}

// An output that exists under another case of its letters is replaced,
// not written beside it, in both directions and for every script of a run.
TEST(ScriptFiles, OutputsReplaceFilesNamedInAnotherCase) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("x.baf", kSource);
  dir.write("y.baf", kSource);
  dir.write("out/X.BCS", "old");
  dir.write("out/y.Bcs", "old");
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.baf", "y.baf"}).exit_code, 0);
  // Both scripts have the same source, so their outputs must be equal. The next check is needed
  // because two untouched files would both still read "old" and pass this one.
  EXPECT_EQ(dir.read("out/X.BCS"), dir.read("out/y.Bcs"));
  EXPECT_NE(dir.read("out/X.BCS"), "old");
  dir.write("x.bcs", dir.read("out/X.BCS"));
  dir.write("out/x.BAF", "old");
  ASSERT_EQ(run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.bcs"}).exit_code, 0);
  EXPECT_THAT(dir.read("out/x.BAF"), HasSubstr("CreateCreature(\"ogre\",[10.20],0)"));
  std::vector<std::string> outputs;
  for (const auto& [path, bytes] : dir.snapshot())
    if (path.starts_with("out/"))
      outputs.push_back(path);
  // The list is in byte order, with upper case before lower case. An output written beside an old
  // file would show up as an additional entry.
  EXPECT_EQ(outputs,
            (std::vector<std::string>{"out/.keep", "out/X.BCS", "out/x.BAF", "out/y.Bcs"}));
}

TEST(ScriptFiles, SubraceIdsSelectsTheExtendedLayout) {
  temp_dir dir;
  build_game(dir, true);
  dir.write("x.baf", "IF See([0.0.ELF.DROW]) THEN END\n");
  run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.baf"});
  // ELF is the third part of the object and becomes the 2 in third place, and DROW becomes the 3
  // in the fourth, the subrace. This layout also has a region, [-1.-1.-1.-1] when none is given,
  // and two more numbers after the name.
  EXPECT_EQ(dir.read("out/x.bcs"),
            "SC\nCR\nCO\nTR\n16394 0 0 0 0 \"\" \"\" OB\n0 0 2 3 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] "
            "\"\" 0 0 OB\nTR\nCO\nRS\nRS\nCR\nSC\n");
  dir.write("x.bcs", dir.read("out/x.bcs"));
  run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.bcs"});
  // The one-line source comes back spread over several lines, with the zeros before ELF kept
  // because the parts count by position.
  EXPECT_EQ(dir.read("out/x.baf"), "IF\n  See([0.0.ELF.DROW])\nTHEN\nEND\n\n");
}

TEST(ScriptFiles, LiteralStringsGetExistingOrNewNumbers) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("s.baf",
            "IF THEN RESPONSE #100 DisplayString(Myself,~Hello~) DisplayString(Myself,~Brand new~)"
            " FloatMessage(Myself,~Brand new~) END\n");
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--out", "out", "--tlkout", "new.tlk", "s.baf"});
  const std::string bcs = dir.read("out/s.bcs");
  // The string number is the first number after the action's objects. "Hello" is already string 2,
  // so no entry is added for it.
  EXPECT_THAT(bcs, HasSubstr("\n2 0 0 0 0\"\" \"\" AC\n"));
  // Both uses of the new text share the first new number.
  const std::string new_string = "\n3 0 0 0 0\"\" \"\" AC\n";
  const auto first = bcs.find(new_string);
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first hit finds the second action, so both DisplayString and
  // FloatMessage must hold number 3.
  EXPECT_NE(bcs.find(new_string, first + 1), std::string::npos);
  EXPECT_THAT(r.out, HasSubstr("characters added to DIALOG.TLK"));
  EXPECT_THAT(dir.read("new.tlk"), HasSubstr("Brand new"));
}

TEST(ScriptFiles, TranslationReferencesResolveThroughTraFiles) {
  temp_dir dir;
  build_game(dir, false);
  // Three kinds of translation: a text the game already has, a new text, and a direct string
  // number. @3 is left out for bad.baf to ask for.
  dir.write("s.tra", "@1 = ~Hello~\n@2 = ~Brand new~\n@4 = #1\n");
  dir.write("s.baf",
            "IF THEN RESPONSE #100 DisplayString(Myself,@1) FloatMessage(Myself,@2) "
            "DisplayStringHead(Myself,@4) END\n");
  dir.write("bad.baf", "IF THEN RESPONSE #100 DisplayString(Myself,@3) END\n");
  dir.write("out/keep", "");
  // s.tra comes before the scripts that use it. s.baf itself has no errors, but bad.baf fails
  // after it in the same run.
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", "--tlkout", "new.tlk",
                                              "s.tra", "s.baf", "bad.baf"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: No translation provided for @3\n"));
  // 43 characters stand before @3 on its line, and the reference is two characters long.
  EXPECT_THAT(r.out, HasSubstr("] PARSE ERROR at line 1 column 43-44\nNear Text: @3\n"
                               "\tunable to resolve translation string @3\n"));
  EXPECT_FALSE(dir.exists("out/bad.bcs"));
  EXPECT_FALSE(dir.exists("new.tlk"));  // the run failed before the tables were written
  // ... so s.bcs, which names a new string, is not written either.
  EXPECT_FALSE(dir.exists("out/s.bcs"));
  // The same run without bad.baf must succeed, which shows that s.bcs was held back above only
  // because of the other script.
  ASSERT_EQ(run_tavik(dir.path(),
                      {"--game", ".", "--out", "out", "--tlkout", "new.tlk", "s.tra", "s.baf"})
                .exit_code,
            0);
  const std::string bcs = dir.read("out/s.bcs");
  EXPECT_THAT(bcs, HasSubstr("\n2 0 0 0 0\"\" \"\" AC\n"));  // the existing entry
  EXPECT_THAT(bcs, HasSubstr("\n3 0 0 0 0\"\" \"\" AC\n"));  // a new one
  EXPECT_THAT(bcs, HasSubstr("\n1 0 0 0 0\"\" \"\" AC\n"));  // a number as translated
}

TEST(ScriptFiles, BadBafReportsAndEndsTheRun) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("bad.baf", "IF\n  Nope()\nTHEN END\n");
  dir.write("good.baf", kSource);
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--out", "out", "bad.baf", "good.baf"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("\n[bad.baf] PARSE ERROR at line 2 column 8-8\nNear Text: )\n"
                               "\t[Nope] not found in TRIGGER.IDS\n"));
  // The same place is reported a second time, now for the parse that was given up, without the
  // word PARSE. The lines below then repeat the failure for the parsing, the loading and the run
  // as a whole.
  EXPECT_THAT(r.out, HasSubstr("\n[bad.baf]  ERROR at line 2 column 8-8\nNear Text: )\n"
                               "\tParsing.Parse_error\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [bad.baf]: Parsing.Parse_error\n"
                               "ERROR: problem loading [bad.baf]: Parsing.Parse_error\n"
                               "\nERROR: Parsing.Parse_error\n"));
  EXPECT_FALSE(dir.exists("out/bad.bcs"));
  // good.baf would compile, but it comes after the failing script and the run has ended by then.
  EXPECT_FALSE(dir.exists("out/good.bcs"));
}

struct bad_script {
  const char* label;
  // Has to be bad.baf or bad.bcs, since the test looks only for outputs with those names.
  const char* file;
  const char* text;
  const char* report;
};

class ScriptFileErrors : public ::testing::TestWithParam<bad_script> {};

TEST_P(ScriptFileErrors, ReportTheMessageAndWriteNothing) {
  const bad_script& c = GetParam();
  temp_dir dir;
  build_game(dir, false);
  dir.write(c.file, c.text);
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", c.file});
  EXPECT_THAT(r.out, HasSubstr(c.report)) << c.label;
  EXPECT_THAT(r.out, HasSubstr(std::string("ERROR: problem loading [") + c.file + "]")) << c.label;
  // A .baf input would leave a .bcs and the other way round, so the sum covers both directions
  // with one check.
  EXPECT_EQ(dir.snapshot().count("out/bad.bcs") + dir.snapshot().count("out/bad.baf"), 0u)
      << c.label;
}

// The compound case nests five calls around Myself, six names in all, which is more than an object
// can hold. The object list case gives 3 numbers where the plain layout has 12, and the truncated
// one stops inside a trigger.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFileErrors,
    ::testing::Values(
        bad_script{"argument count", "bad.baf", "IF True(1) THEN END",
                   "\tToo many arguments to [True]\n"},
        bad_script{
            "argument type", "bad.baf", "IF See(3) THEN END",
            "\tType mismatch in \"Object\" argument of [See].\n\tExpecting type \"object\".\n"},
        bad_script{"specifier", "bad.baf", "IF See([FOE]) THEN END",
                   "\tunknown object EA specifier [FOE]\n"},
        bad_script{"compound overflow", "bad.baf",
                   "IF See(LeaderOf(GroupOf(LeaderOf(GroupOf(LeaderOf(Myself)))))) THEN END",
                   "\tFailure(\"assign to unknown compound position\")\n"},
        bad_script{"object list", "bad.bcs", "SC CR CO TR 1 0 OB 1 2 3 \"\" OB TR CO RS RS CR SC",
                   "\tOB list has 3 entries\n"},
        bad_script{"truncated", "bad.bcs", "SC CR CO TR 1", "\tsyntax error\n"}));

// A script that reads but cannot be printed keeps what was printed before
// the failing instruction, and ends the run before the next BCS file.
TEST(ScriptFiles, UnprintableBcsKeepsThePartialBafAndEndsTheRun) {
  temp_dir dir;
  build_game(dir, false);
  // The first trigger is See([PC]) and can be printed. The second has the number 999, which reads
  // without trouble but has no name in TRIGGER.IDS.
  dir.write("bad.bcs",
            "SC CR CO TR 16394 0 OB 2 0 0 0 0 0 0 0 0 0 0 0 \"\" OB TR "
            "TR 999 0 OB 0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB TR CO RS RS CR SC");
  dir.write("good.bcs", "SC\nSC\n");
  const run_result r =
      run_tavik(dir.path(), {"--game", ".", "--out", "out", "bad.bcs", "good.bcs"});
  EXPECT_EQ(r.exit_code, 1);
  // Reading succeeds, so the script is reported as parsed before the printing fails.
  EXPECT_THAT(r.out, HasSubstr("[bad.bcs] parsed\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading [bad.bcs]: Failure(\"999 not found in "
                               "TRIGGER.IDS\")\n"));
  // The indentation of the second trigger was already printed when the lookup of its name failed,
  // so the file ends in two spaces.
  EXPECT_EQ(dir.read("out/bad.baf"), "IF\n  See([PC])\n  ");
  EXPECT_FALSE(dir.exists("out/good.baf"));
}

TEST(ScriptFiles, WithoutTheIdsTablesTheScriptFails) {
  temp_dir dir;
  game_spec g;
  g.strings({"zero"});
  g.build(dir.path());
  dir.write("x.baf", "IF True() THEN END");
  // Without --out the result would be written into the game folder, so that is where the last
  // check looks for x.bcs.
  const run_result r = run_tavik(dir.path(), {"--game", ".", "x.baf"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading [x.baf]"));
  EXPECT_FALSE(dir.exists("x.bcs"));
}

TEST(ScriptChecks, DFileScriptsAreCheckedInNestedContexts) {
  temp_dir dir;
  build_game(dir, false);
  // The trigger lacks its closing bracket, and SetGlobal lacks its third argument. Each is
  // reported with its place in x.d, not just within the quoted text.
  dir.write("x.d",
            "BEGIN foo\nIF ~True(~ THEN BEGIN a SAY #1\n"
            "  IF ~~ THEN DO ~SetGlobal(\"x\",\"GLOBAL\")~ EXIT\nEND\n");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "x.d"});
  EXPECT_THAT(r.out, HasSubstr("[trigger list near line 2, column "));
  EXPECT_THAT(r.out, HasSubstr(" of x.d] PARSE WARNING at line 2 column "));
  EXPECT_THAT(r.out, HasSubstr("\tsyntax error\n"));
  EXPECT_THAT(r.out, HasSubstr("[action list near line 3, column "));
  EXPECT_THAT(r.out, HasSubstr("\tNot enough arguments to [SetGlobal]\n"));
  EXPECT_THAT(r.out, HasSubstr("[x.d] parsed\n"));
  // Faults in embedded scripts are warnings here: the dialogue still counts as parsed and no error
  // line may appear.
  EXPECT_THAT(r.out, Not(HasSubstr("\nERROR: ")));
}

// A translation reference inside a D action is checked against the tables
// the TRA arguments filled: a bound one passes, an unbound one is reported
// as a warning of the nested check and the dialogue keeps the text.
TEST(ScriptChecks, DFileScriptStringsResolveThroughTraFiles) {
  temp_dir dir;
  build_game(dir, false);
  dir.write("x.tra", "@1 = ~Hello~\n");
  dir.write("x.d",
            "BEGIN foo\nIF ~~ THEN BEGIN a SAY #1\n"
            "  IF ~~ THEN DO ~DisplayString(Myself,@1)~ EXIT\n"
            "  IF ~~ THEN DO ~DisplayString(Myself,@9)~ EXIT\nEND\n");
  const run_result r = run_tavik(dir.path(), {"--game", ".", "--out", "out", "x.tra", "x.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: No translation provided for @9\n"));
  EXPECT_THAT(r.out, HasSubstr(" of x.d] PARSE WARNING at line 4 column "));
  EXPECT_THAT(r.out, HasSubstr("\tunable to resolve translation string @9\n"));
  // A complaint about a reference ends its line with it, so this text would appear if @1 had not
  // been resolved.
  EXPECT_THAT(r.out, Not(HasSubstr("@1\n")));
  EXPECT_THAT(dir.read("out/FOO.DLG"), HasSubstr("DisplayString(Myself,@9)"));
}

TEST(ScriptRoundTripE2e, GeneratedScriptsDecompileAndCompileBackToTheSameBytes) {
  // Both layouts are run, since they write objects differently and a fault in one would not show
  // in the other.
  for (const bool extended : {false, true}) {
    temp_dir dir;
    build_game(dir, extended);
    std::vector<std::string> bcs_args, baf_args;
    for (int i = 0; i < 12; ++i) {
      const std::string name = "s" + std::to_string(i);
      // The seeds are fixed, 100 to 111, so a failing script can be produced again. The same seeds
      // serve both layouts.
      dir.write(name + ".bcs", generate_bcs(static_cast<std::uint32_t>(100 + i), extended, 5));
      bcs_args.push_back(name + ".bcs");
      baf_args.push_back("out/" + name + ".baf");
    }
    std::vector<std::string> args = {"--game", ".", "--out", "out"};
    args.insert(args.end(), bcs_args.begin(), bcs_args.end());
    run_tavik(dir.path(), args);
    dir.write("back/.keep", "");
    // The second run compiles the BAF files of the first into a separate folder, so the original
    // scripts stay untouched for the comparison.
    args = {"--game", ".", "--out", "back"};
    args.insert(args.end(), baf_args.begin(), baf_args.end());
    const run_result r = run_tavik(dir.path(), args);
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
    for (int i = 0; i < 12; ++i) {
      const std::string name = "s" + std::to_string(i);
      // Compares bytes, not meaning, so even a change in spacing or number order counts as a
      // failure. The message names the script and the layout.
      EXPECT_EQ(dir.read("back/" + name + ".bcs"), dir.read(name + ".bcs"))
          << name << " " << extended;
    }
  }
}

}  // namespace
}  // namespace tavik::testing
