// The BCS form: the reader's rules, the writer's exact layout in both object
// layouts, and their round trip.
#include "scripts/bcs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/parsing.h"
#include "scripts/bcsparser.h"
#include "support/script_builder.h"

namespace tavik::bcs {
namespace {

using ::testing::HasSubstr;

// The session name is the one that appears in the reports expected below. The guard closes the
// session when parse_bcs throws, too.
Script read(const std::string& text) {
  parsing::context_guard session("t.bcs", nullptr);
  return parse_bcs(text);
}

// The writer's exact text for a default object: twelve integers and the name, with no space before
// the closing OB. The extended form has thirteen integers, a rectangle of -1 values in front of
// the name and two integers after it. The golden tests need every space, and other tests use these
// texts as input.
const char* const kEmptyObject = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";
const char* const kEmptyExtended = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 0 [-1.-1.-1.-1] \"\" 0 0 OB\n";

// Sets subrace, rect, extra1 and extra2, which just the extended layout writes, along with
// negative numbers. The same script thus shows what the normal layout leaves out.
Script sample_script() {
  Script s(1);
  Trigger t;
  t.id = 0x4017;
  t.int1 = 1;
  t.string1 = "GLOBALfoo";
  t.negated = true;
  t.object.identifiers[0] = 1;
  s[0].triggers.push_back(t);
  Response r;
  r.weight = 100;
  Action a;
  a.id = 30;
  a.int1 = -2;
  a.point = {10, 20};
  a.string1 = "GLOBALfoo";
  a.object2.name = "Imoen";
  a.object2.ea = 255;
  a.object2.subrace = 3;
  a.object2.rect = {1, 2, 3, 4};
  a.object2.extra1 = 7;
  a.object2.extra2 = -8;
  r.actions.push_back(a);
  s[0].responses.push_back(r);
  return s;
}

// The trigger line holds the id 0x4017 as 16407, then int1, the flag 1 for the negation, int2 and
// int3. Identifiers start at the eighth integer of an object. Some places have no space and must
// stay so: the weight runs into AC, the action id into the first OB and the fifth action integer
// into the string. Subrace 3 and the rectangle do not appear.
TEST(BcsWrite, NormalLayoutGolden) {
  std::string out;
  append_bcs(out, sample_script(), false);
  EXPECT_EQ(out, std::string("SC\nCR\nCO\nTR\n16407 1 1 0 0 \"GLOBALfoo\" \"\" "
                             "OB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRE\n100AC\n30") +
                     kEmptyObject + "OB\n255 0 0 0 0 0 0 0 0 0 0 0 \"Imoen\"OB\n" + kEmptyObject +
                     "-2 10 20 0 0\"GLOBALfoo\" \"\" AC\nRE\nRS\nCR\nSC\n");
}

TEST(BcsWrite, ExtendedLayoutGolden) {
  std::string out;
  Script s = sample_script();
  // Without triggers the two CO lines follow each other directly. What is left is the action,
  // whose second object shows the extended fields: the subrace as the fourth integer, the
  // rectangle in front of the name and 7 and -8 after it.
  s[0].triggers.clear();
  append_bcs(out, s, true);
  EXPECT_EQ(out, std::string("SC\nCR\nCO\nCO\nRS\nRE\n100AC\n30") + kEmptyExtended +
                     "OB\n255 0 0 3 0 0 0 0 0 0 0 0 0 [1.2.3.4] \"Imoen\" 7 -8 OB\n" +
                     kEmptyExtended + "-2 10 20 0 0\"GLOBALfoo\" \"\" AC\nRE\nRS\nCR\nSC\n");
}

TEST(BcsWrite, LayoutFollowsTheGame) {
  ids::script_game normal = testing::make_script_game(false);
  ids::script_game extended = testing::make_script_game(true);
  EXPECT_EQ(write_bcs(normal, {}), "SC\nSC\n");
  // The rectangle serves as the mark of the extended layout, since the normal one does not write
  // it.
  EXPECT_THAT(write_bcs(extended, sample_script()), HasSubstr("[1.2.3.4]"));
  EXPECT_THAT(write_bcs(normal, sample_script()), ::testing::Not(HasSubstr("[1.2.3.4]")));
}

TEST(BcsRead, RoundTripsBothLayouts) {
  for (const bool extended : {false, true}) {
    std::string text;
    append_bcs(text, sample_script(), extended);
    const Script back = read(text);
    std::string again;
    append_bcs(again, back, extended);
    EXPECT_EQ(again, text) << "extended " << extended;
  }
  // Just the extended layout can be compared with the original script. The normal one drops the
  // subrace, the rectangle and the two extra values, so for it the loop above compares text with
  // text.
  std::string text;
  append_bcs(text, sample_script(), true);
  const Script back = read(text);
  EXPECT_EQ(back, sample_script());
}

TEST(BcsRead, WhiteSpaceAndCommentsAreTheEmptyScript) {
  EXPECT_TRUE(read(" \n\t/* x /* y */ */ // z\n").empty());
  std::string out;
  append_bcs(out, read(""), false);
  // Input without any token reads as a script without blocks, which is written with its two SC
  // lines and not as empty text.
  EXPECT_EQ(out, "SC\nSC\n");
}

TEST(BcsRead, DigitsEndAtTheFirstLetter) {
  const std::string o = kEmptyObject;
  // Both 100AC and 7OB have to split into a number and a keyword. The five integers after the
  // objects are int1, the x and y of the point, int2 and int3, in that order.
  const Script s =
      read("SC CR CO CO RS RE\n100AC 7" + o + o + o + "1 2 3 4 5 \"a\" \"b\" AC RE RS CR SC");
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].responses.size(), 1u);
  EXPECT_EQ(s[0].responses[0].weight, 100);
  const Action& a = s[0].responses[0].actions.at(0);
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.int1, 1);
  EXPECT_EQ(a.point, (Point{2, 3}));
  EXPECT_EQ(a.int2, 4);
  EXPECT_EQ(a.int3, 5);
  EXPECT_EQ(a.string1, "a");
  EXPECT_EQ(a.string2, "b");
}

TEST(BcsRead, TriggerFlagsAndTheShortForm) {
  const std::string o = kEmptyObject;
  // The first trigger uses the short form with id and one integer, and the rest defaults. The
  // flags 3 of the second do not count as a negation, while the flags 1 of the third do.
  const Script s = read("SC CR CO TR 5 6 " + o + "TR TR 5 6 3 0 0 ~x~ \"\" " + o +
                        "TR TR 5 6 1 0 9 \"\" \"\" " + o + "TR CO RS RS CR SC");
  const auto& t = s.at(0).triggers;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_FALSE(t[0].negated);
  EXPECT_EQ(t[0].int1, 6);
  EXPECT_FALSE(t[1].negated);
  EXPECT_EQ(t[1].string1, "x");
  EXPECT_TRUE(t[2].negated);
  EXPECT_EQ(t[2].int3, 9);
  std::string out;
  append_bcs(out, s, false);
  // Writing normalises: the flags 3 come back as 0, and the string in tildes is written in double
  // quotes.
  EXPECT_THAT(out, HasSubstr("TR\n5 6 0 0 0 \"x\" \"\" OB"));
}

TEST(BcsRead, OmittedActionValuesDefault) {
  const std::string named = testing::bcs_object({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Second");
  const std::string third = testing::bcs_object({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Third");
  ::testing::internal::CaptureStdout();
  // The action has four integers and no strings. The missing fifth integer becomes 0 with a report
  // but without a failure, and the names of the second and third objects take the place of the two
  // strings.
  const Script s = read(std::string("SC CR CO CO RS RE 1 AC 7") + kEmptyObject + named + third +
                        "1 2 3 4 AC RE RS CR SC");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[t.bcs] PARSE ERROR at line"));
  EXPECT_THAT(out, HasSubstr("\tnon-optional ACTION parameter omitted, defaulting to 0\n"));
  const Action& a = s.at(0).responses.at(0).actions.at(0);
  EXPECT_EQ(a.int3, 0);
  EXPECT_EQ(a.string1, "Second");
  EXPECT_EQ(a.string2, "Third");
}

TEST(BcsRead, TwelveIntegersIgnoreWhatFollowsTheName) {
  // The number of integers before the name decides the layout. With twelve there is no subrace:
  // the first seven are the fields from ea to alignment, and 8 to 12 are the identifiers. A
  // rectangle is accepted all the same, but 44 and 55 after the name are dropped.
  const Script s = read(
      "SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 12 [5.6.7.8] \"n\" 44 55 OB TR "
      "CO RS RS CR SC");
  const ObjectSpec& o = s.at(0).triggers.at(0).object;
  EXPECT_EQ(o.ea, 1);
  EXPECT_EQ(o.klass, 4);
  EXPECT_EQ(o.alignment, 7);
  EXPECT_EQ(o.identifiers, (std::array<std::int32_t, 5>{8, 9, 10, 11, 12}));
  EXPECT_EQ(o.subrace, 0);
  EXPECT_EQ(o.rect, (std::array<std::int32_t, 4>{5, 6, 7, 8}));
  EXPECT_EQ(o.extra1, 0);
}

TEST(BcsRead, ThirteenIntegersWithFewValuesAfterTheNameTakeZero) {
  // With thirteen integers the fourth is the subrace and the identifiers are 9 to 13. The single
  // value after the name goes to extra1, and extra2 stays 0.
  const Script s =
      read("SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 12 13 \"n\" 44 OB TR CO RS RS CR SC");
  const ObjectSpec& o = s.at(0).triggers.at(0).object;
  EXPECT_EQ(o.subrace, 4);
  EXPECT_EQ(o.identifiers[4], 13);
  EXPECT_EQ(o.extra1, 44);
  EXPECT_EQ(o.extra2, 0);
}

// Integers are read in runs: negative ones, line feeds and comments inside
// a run, and the ends of the runs of triggers and actions.
TEST(BcsRead, IntegerRunsTakeEveryFormOfInteger) {
  // The first object has twelve integers, spread over a line feed and a comment, and the second
  // has thirteen without a rectangle. The comment also makes the plain reader give up, so the full
  // parser reads this text.
  const Script s = read(
      "SC CR CO TR 1 -2 OB -1 2\n3 /* c */ 4 5 6 7 8 9 10 11 -12 \"\" -44 55 OB TR\n"
      "TR 5 6 1 -7 8 \"\" \"\" OB 0 0 0 0 0 0 0 0 0 0 0 0 0 \"\" OB TR CO RS RE 100 AC 7 " +
      std::string(kEmptyObject) + kEmptyObject + kEmptyObject + "-1 2\t-3 4 -5 AC RE RS CR SC");
  const auto& t = s.at(0).triggers;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].int1, -2);
  EXPECT_EQ(t[0].object.ea, -1);
  EXPECT_EQ(t[0].object.race, 3);
  EXPECT_EQ(t[0].object.identifiers[4], -12);
  EXPECT_TRUE(t[1].negated);
  EXPECT_EQ(t[1].int2, -7);
  EXPECT_EQ(t[1].int3, 8);
  const Action& a = s.at(0).responses.at(0).actions.at(0);
  EXPECT_EQ(a.int1, -1);
  EXPECT_EQ(a.point, (Point{2, -3}));
  EXPECT_EQ(a.int2, 4);
  EXPECT_EQ(a.int3, -5);
}

// A list of the wrong length is reported at the token where it goes wrong,
// with the same position whatever reads the integers before it.
struct bcs_report {
  const char* label;
  std::string text;
  // The complete output, with the position and the token that is shown.
  const char* report;
};

class BcsReadReports : public ::testing::TestWithParam<bcs_report> {};

TEST_P(BcsReadReports, PointAtTheToken) {
  const bcs_report& c = GetParam();
  ::testing::internal::CaptureStdout();
  // Most of these texts end in a Parse_error, but the action with four integers reads to its end,
  // so the exception is allowed and not required. The printed report is what counts.
  try {
    read(c.text);
  } catch (const parsing::Parse_error&) {
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.report) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BcsReadReports,
    ::testing::Values(
        bcs_report{
            "three trigger integers", "SC CR CO TR 1 2 3 \"\" \"\" OB",
            "\n[t.bcs] PARSE ERROR at line 1 column 17-19\nNear Text: \"\"\n\tsyntax error\n"},
        bcs_report{
            "four trigger integers", "SC CR CO TR 1 2 3 -4 \"\" \"\" OB",
            "\n[t.bcs] PARSE ERROR at line 1 column 20-22\nNear Text: \"\"\n\tsyntax error\n"},
        bcs_report{"six trigger integers", "SC CR CO TR 1 2 3 4 5 6 \"\" \"\" OB",
                   "\n[t.bcs] PARSE ERROR at line 1 column 22-22\nNear Text: 6\n\tsyntax error\n"},
        bcs_report{"three action integers",
                   "SC CR CO CO RS RE 1 AC 7\n" + std::string(kEmptyObject) + kEmptyObject +
                       kEmptyObject + "1  2 3 AC",
                   "\n[t.bcs] PARSE ERROR at line 8 column 8-9\nNear Text: AC\n\tsyntax error\n"},
        bcs_report{"four action integers",
                   "SC CR CO CO RS RE 1 AC 7\n" + std::string(kEmptyObject) + kEmptyObject +
                       kEmptyObject + "1 2 3  -4\nAC RE RS CR SC",
                   "\n[t.bcs] PARSE ERROR at line 9 column 1-2\nNear Text: AC\n\tnon-optional "
                   "ACTION parameter omitted, defaulting to 0\n"},
        bcs_report{"six action integers",
                   "SC CR CO CO RS RE 1 AC 7\n" + std::string(kEmptyObject) + kEmptyObject +
                       kEmptyObject + "1 2 3 4 5 6 AC",
                   "\n[t.bcs] PARSE ERROR at line 8 column 11-11\nNear Text: 6\n\tsyntax error\n"},
        bcs_report{"fifteen object integers",
                   "SC CR CO TR 1 0 OB\n1 2 3 4 5 6 7 8 9 10 11 12 13 -14   15 \"\" OB",
                   "\n[t.bcs] PARSE ERROR at line 2 column 43-44\nNear Text: OB\n\tOB list has 15 "
                   "entries\n"},
        bcs_report{
            "integers after the name",
            "SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 12 \"\" 1 2 3 -4 5 TR",
            "\n[t.bcs] PARSE ERROR at line 1 column 60-61\nNear Text: TR\n\tsyntax error\n"}),
    [](const auto& p) {
      // Test names may not contain spaces, so the words of the label are joined.
      std::string name;
      for (const char ch : std::string(p.param.label))
        if (ch != ' ')
          name += ch;
      return name;
    });

struct bad_bcs {
  const char* label;
  std::string text;
  const char* report;
};

class BcsReadErrors : public ::testing::TestWithParam<bad_bcs> {};

TEST_P(BcsReadErrors, ReportsAndFails) {
  const bad_bcs& c = GetParam();
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(read(c.text), parsing::Parse_error) << c.label;
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr(c.report)) << c.label;
}

// An object takes twelve or thirteen integers, so 11 and 14 are the nearest counts that fail. A
// trigger needs at least its id and one integer. A string that is not closed is reported as an
// invalid character at its opening quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, BcsReadErrors,
    ::testing::Values(
        bad_bcs{"14 integers",
                "SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 12 13 14 \"\" OB TR CO RS RS CR SC",
                "\tOB list has 14 entries\n"},
        bad_bcs{"11 integers",
                "SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 \"\" OB TR CO RS RS CR SC",
                "\tOB list has 11 entries\n"},
        bad_bcs{"keyword", "SC CR XY",
                "LEXER ERROR at line 1 column 6-7\nNear Text: XY\n\tinvalid keyword [XY]\n"},
        bad_bcs{"lower case", "sc", "\tinvalid keyword [sc]\n"},
        bad_bcs{"character", "SC\n  $",
                "at line 2 column 3-3\nNear Text: $\n\tinvalid character [$]\n"},
        bad_bcs{"unclosed string", "SC CR CO TR 1 0 OB \"abc", "\tinvalid character [\"]\n"},
        bad_bcs{"comment", "SC /* x", "\tunterminated comment\n"},
        bad_bcs{"no closing SC", "SC CR CO CO RS RS CR", "\tsyntax error\n"},
        bad_bcs{"trailing", "SC SC SC", "\tsyntax error\n"},
        bad_bcs{"short trigger", "SC CR CO TR 1 OB", "\tsyntax error\n"},
        bad_bcs{"bad rectangle", "SC CR CO TR 1 0 OB 1 2 3 4 5 6 7 8 9 10 11 12 [1.2] \"\" OB",
                "\tsyntax error\n"}));

// The plain reader takes the text the writer makes, in both layouts, and
// gives what the parser gives; a comment leaves every text to the parser.
TEST(BcsPlain, TakesTheWritersLayout) {
  for (const bool extended : {false, true}) {
    std::string text;
    append_bcs(text, sample_script(), extended);
    const std::optional<Script> plain = bcsparser::read_plain_bcs(text);
    // Asserted because the value is taken out of the optional below. The comment put in front
    // there sends the same text to the full parser for comparison.
    ASSERT_TRUE(plain.has_value()) << "extended " << extended;
    EXPECT_EQ(*plain, read("/**/" + text)) << "extended " << extended;
    EXPECT_FALSE(bcsparser::read_plain_bcs(text + "// end").has_value());
  }
  // White space alone is accepted and gives the empty script, which differs from giving up with no
  // value.
  EXPECT_EQ(bcsparser::read_plain_bcs(" \n"), Script{});
}

// The full parser's result of `text`, and whether it printed or failed.
struct full_parse {
  // Has no value when the parser threw, so comparing it with a script also shows that the parse
  // succeeded.
  std::optional<Script> script;
  std::string printed;
};

full_parse parse_in_full(const std::string& text) {
  full_parse r;
  ::testing::internal::CaptureStdout();
  try {
    r.script = read("/**/" + text);  // a comment: the plain reader gives up
  } catch (const std::exception&) {
  }
  r.printed = ::testing::internal::GetCapturedStdout();
  return r;
}

// Every one-byte change of a text that the plain reader still takes is a
// text the parser reads silently, to the same script: the plain reader
// never hides a report nor reads a text differently.
TEST(BcsPlain, EveryChangedTextItTakesReadsAlikeInFull) {
  std::string blocks;  // the writer's blocks in both layouts, without the SC lines
  for (const bool extended : {true, false}) {
    std::string one;
    append_bcs(one, sample_script(), extended);
    // Each SC line is three bytes long, so this skips the first and cuts off the last. The blocks
    // of both layouts can then stand between a single pair of SC lines.
    blocks += one.substr(3, one.size() - 6);
  }
  // The first block adds what the writer does not produce: strings in tildes, a line feed inside a
  // string and objects of both layouts in one action.
  const std::string text = "SC\nCR\nCO\nTR\n5 6 1 -7 8 ~a b~ \"x\ny\" " +
                           std::string(kEmptyObject) + "TR\nCO\nRS\nRE\n1AC\n7" + kEmptyObject +
                           kEmptyExtended + kEmptyObject + "1 2 3 4 5 AC\nRE\nRS\nCR\n" + blocks +
                           "SC\n";
  // If the unchanged text were refused, the changes below would test little.
  ASSERT_TRUE(bcsparser::read_plain_bcs(text).has_value());
  // Separators, a sign, a digit, both kinds of quotes, letters that can form or break a keyword,
  // brackets, and characters that mean something else or nothing in this form.
  const std::string inserts[] = {" ", "\n", "\t", "\r", "-", "7", "\"", "~", "O",
                                 "B", "[",  ".",  "]",  "x", "/", "!",  "#"};
  int taken = 0;
  // Runs one past the last byte, so that text is also added at the very end, where there is no
  // byte to remove.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    std::vector<std::string> changed;
    if (at < text.size())
      changed.push_back(text.substr(0, at) + text.substr(at + 1));
    for (const std::string& insert : inserts)
      changed.push_back(text.substr(0, at) + insert + text.substr(at));
    for (const std::string& t : changed) {
      const std::optional<Script> plain = bcsparser::read_plain_bcs(t);
      // The plain reader may refuse any text, as the parser then takes over. What it accepts, it
      // has to read as the parser does.
      if (!plain)
        continue;
      ++taken;
      const full_parse full = parse_in_full(t);
      EXPECT_EQ(full.printed, "") << t;
      EXPECT_EQ(full.script, plain) << t;
    }
  }
  // Guards against a plain reader that refuses nearly everything, for which the loop would pass
  // without comparing much.
  EXPECT_GT(taken, 1000);
}

}  // namespace
}  // namespace tavik::bcs
