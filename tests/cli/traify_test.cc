// The translation conversion tools: which strings --traify and --forceify
// replace, and what the TRA file says.
#include "cli/traify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_output.h"
#include "support/game_builder.h"
#include "support/tavik_run.h"

namespace tavik::traify {
namespace {

// Goes through a real file because collect_strings picks the grammar by extension. The capture
// keeps the parser's messages out of the test log and ends on return, before a caller starts its
// own. "traify" is the tool name used in error messages.
collected_file collected(const std::string& name, const std::string& text) {
  testing::temp_dir dir;
  dir.write(name, text);
  testing::captured_stdout out;
  return collect_strings(dir.file(name), "traify");
}

// The expected texts repeat this header unchanged, which also checks that the dialogue name ~X~
// and the empty trigger are not taken for translatable strings.
const std::string kState = "BEGIN ~X~\nIF ~~ THEN BEGIN 0\n";

struct traify_case {
  std::string label;
  std::string file;  // name; its extension picks the grammar
  std::string text;
  std::int32_t first;
  std::string converted;
  std::string tra;
};

// Numbers go up from first in the order strings are first seen, and an equal string reuses its
// number. Sounds count in the comparison but the quoting style does not: in the interleaved case
// ~A~ gets 0, ~B~ 1, ~A~ [S1] 2 and ~C~ 3, then ~B~ is 1 again and "A" is 0. An empty string stays
// in the text but uses up a number, so ~Go~ after it becomes @1 and the TRA text starts with a
// blank line.
std::vector<traify_case> traify_cases() {
  // Spacing matters here. A reference replaces the whole group of text, sound and female parts,
  // but the blanks between the parts remain, hence four spaces after @0 in SoundsAndFemaleText. In
  // the TRA text the number is padded to five columns, so 0 is followed by four spaces and 100 by
  // two.
  return {
      {"OneEntryForThreeUses", "a.d",
       kState + "SAY ~Hello~\nIF ~~ THEN REPLY ~Hello~ EXIT\nIF ~~ THEN REPLY ~Hello~ EXIT\nEND\n",
       0, kState + "SAY @0\nIF ~~ THEN REPLY @0 EXIT\nIF ~~ THEN REPLY @0 EXIT\nEND\n",
       "@0    = ~Hello~\n"},
      {"InterleavedRepeatsKeepFirstSeenNumbers", "a.d",
       kState +
           "SAY ~A~\nIF ~~ THEN REPLY ~B~ GOTO 1\nEND\nIF ~~ THEN BEGIN 1\nSAY ~A~ [S1]\n"
           "IF ~~ THEN REPLY ~C~ EXIT\nIF ~~ THEN REPLY ~B~ EXIT\nIF ~~ THEN REPLY \"A\" EXIT\n"
           "END\n",
       0,
       kState + "SAY @0\nIF ~~ THEN REPLY @1 GOTO 1\nEND\nIF ~~ THEN BEGIN 1\nSAY @2 \n"
                "IF ~~ THEN REPLY @3 EXIT\nIF ~~ THEN REPLY @1 EXIT\nIF ~~ THEN REPLY @0 EXIT\n"
                "END\n",
       "@0    = ~A~\n@1    = ~B~\n@2    = ~A~ [S1]\n@3    = ~C~\n"},
      {"StartNumber", "a.d", kState + "SAY ~Hi~ END\n", 100, kState + "SAY @100 END\n",
       "@100  = ~Hi~\n"},
      {"SoundsAndFemaleText", "a.d", kState + "SAY ~Hi~ [HI1] ~Hallo~ [HI2] END\n", 0,
       kState + "SAY @0    END\n", "@0    = ~Hi~ [HI1] ~Hallo~ [HI2]\n"},
      {"EmptyStringUsesANumber", "a.d", kState + "SAY ~~\nIF ~~ THEN REPLY ~Go~ EXIT\nEND\n", 0,
       kState + "SAY ~~\nIF ~~ THEN REPLY @1 EXIT\nEND\n", "\n@1    = ~Go~\n"},
      {"CommentsAndOtherStringsStay", "a.d",
       "// ~Hello~\n" + kState +
           "SAY ~Hello~ /* \"Hello\" */\nIF ~~ THEN REPLY ~He said \"Hello\"~ EXIT\nEND\n",
       0, "// ~Hello~\n" + kState + "SAY @0 /* \"Hello\" */\nIF ~~ THEN REPLY @1 EXIT\nEND\n",
       "@0    = ~Hello~\n@1    = ~He said \"Hello\"~\n"},
      {"TriggerTextStays", "a.d",
       "BEGIN ~X~\nIF ~Global(\"X\",\"GLOBAL\",0)~ THEN BEGIN 0\nSAY \"X\" END\n", 0,
       "BEGIN ~X~\nIF ~Global(\"X\",\"GLOBAL\",0)~ THEN BEGIN 0\nSAY @0 END\n", "@0    = ~X~\n"},
      {"TildeInTextQuotedOtherwise", "a.d", kState + "SAY \"a~b\" END\n", 0,
       kState + "SAY @0 END\n", "@0    = \"a~b\"\n"},
      {"SameTextAsFemalePart", "a.d", kState + "SAY ~Hi~ ~Hi~ END\n", 0, kState + "SAY @0  END\n",
       "@0    = ~Hi~\n"},
      {"Tp2", "m.tp2",
       "BACKUP ~m/backup~\nAUTHOR ~me~\nBEGIN ~Part one~\nCOPY ~m/a.itm~ ~override~\n"
       "  SAY NAME1 ~Sword~\n  SAY NAME2 \"Sword\" // ~Sword~\n",
       0,
       "BACKUP ~m/backup~\nAUTHOR ~me~\nBEGIN @0\nCOPY ~m/a.itm~ ~override~\n"
       "  SAY NAME1 @1\n  SAY NAME2 @1 // ~Sword~\n",
       "@0    = ~Part one~\n@1    = ~Sword~\n"},
  };
}

class Traify : public ::testing::TestWithParam<traify_case> {};

TEST_P(Traify, ReplacesTheParsedStrings) {
  const traify_case& c = GetParam();
  const traified r = traify_text(collected(c.file, c.text), c.first);
  EXPECT_EQ(r.text, c.converted);
  EXPECT_EQ(r.tra, c.tra);
}

// GoogleTest uses the label as part of the test name, so labels must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Traify, ::testing::ValuesIn(traify_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(Traify, OtherExtensionsAreRefused) {
  testing::temp_dir dir;
  dir.write("a.baf", "IF True() THEN RESPONSE #100 NoAction() END");
  testing::captured_stdout out;
  // The failure carries the extension in upper case without its dot, whatever case the file name
  // has.
  EXPECT_EQ(testing::failure_of([&] { collect_strings(dir.file("a.baf"), "traify"); }),
            "Failure(\"BAF\")");
  EXPECT_EQ(out.take(), "ERROR: don't know how to --traify files with extension [BAF]\n");
}

TEST(Traify, SyntaxErrorFails) {
  testing::temp_dir dir;
  // The input stops right after IF, where a state still has to follow.
  dir.write("a.d", "BEGIN ~X~ IF");
  testing::captured_stdout out;
  EXPECT_THAT(testing::failure_of([&] { collect_strings(dir.file("a.d"), "traify"); }),
              ::testing::HasSubstr("Parse_error"));
}

struct forceify_case {
  std::string label;
  std::string text;
  std::string converted;
  int warnings;
};

// The expected numbers are positions in the table the test builds: zero is 0, Hello 1 and Twice
// both 2 and 3, so the later Twice gives !3. The string itself stays behind its number. One string
// that is not found accounts for two warnings, and a sound the table entry lacks counts as not
// found.
std::vector<forceify_case> forceify_cases() {
  return {
      {"Found", kState + "SAY ~Hello~ IF ~~ THEN REPLY \"Hello\" EXIT END\n",
       kState + "SAY !1 ~Hello~ IF ~~ THEN REPLY !1 \"Hello\" EXIT END\n", 0},
      {"HighestNumberWins", kState + "SAY ~Twice~ END\n", kState + "SAY !3 ~Twice~ END\n", 0},
      {"NotInTheTable", kState + "SAY ~Nope~ END\n", kState + "SAY ~Nope~ END\n", 2},
      {"SoundMustMatch", kState + "SAY ~Hello~ [X] END\n", kState + "SAY ~Hello~ [X] END\n", 2},
  };
}

class Forceify : public ::testing::TestWithParam<forceify_case> {};

TEST_P(Forceify, PutsTheNumberBeforeTheString) {
  load::game g;
  for (const char* t : {"zero", "Hello", "Twice", "Twice"})
    g.dialog.push_back(testing::tlk_text(t));
  load::index_tlk(g);
  // Collected before the capture below starts, so that only the output of forceify_text is
  // searched for warnings.
  const collected_file f = collected("a.d", GetParam().text);
  testing::captured_stdout out;
  EXPECT_EQ(forceify_text(g, f), GetParam().converted);
  const std::string printed = out.take();
  int warnings = 0;
  // Each search starts one past the previous match, so no warning is counted twice.
  for (std::size_t at = printed.find("WARNING: cannot find ["); at != std::string::npos;
       at = printed.find("WARNING: cannot find [", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, GetParam().warnings) << printed;
}

INSTANTIATE_TEST_SUITE_P(Table, Forceify, ::testing::ValuesIn(forceify_cases()),
                         [](const auto& p) { return p.param.label; });

TEST(TraifyFile, OutputMayNameTheInput) {
  testing::temp_dir dir;
  dir.write("a.d", kState + "SAY ~Hello~ END\n");
  testing::captured_stdout out;
  // With one path for both, the input has to be read in full before the output replaces it.
  traify_file(dir.file("a.d"), dir.file("a.d"), 0);
  EXPECT_EQ(dir.read("a.d"), kState + "SAY @0 END\n");
  EXPECT_EQ(dir.read("a.TRA"), "@0    = ~Hello~\n");
}

TEST(TraifyFile, OutputWithoutExtensionWritesNothing) {
  testing::temp_dir dir;
  dir.write("a.d", kState + "SAY ~Hello~ END\n");
  // Makes the folder x exist, so the failure can only come from the missing extension and not from
  // a missing directory.
  dir.write("x/kept", "");
  testing::captured_stdout out;
  EXPECT_THAT(testing::failure_of([&] { traify_file(dir.file("a.d"), dir.file("x/out"), 0); }),
              ::testing::HasSubstr("no extension"));
  EXPECT_FALSE(dir.exists("x/out"));
}

}  // namespace
}  // namespace tavik::traify
