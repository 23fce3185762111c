// IDS files: the text format, the three indexes, case-tolerant lookup with
// its report, the per-run cache and the error reports.
#include "scripts/ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "core/failure.h"
#include "core/parsing.h"
#include "support/script_builder.h"

namespace tavik::ids {
namespace {

using ::testing::HasSubstr;

// The name TEST is what the expected error reports show in brackets, as in "[TEST] PARSE ERROR".
IdsTable read(const std::string& text) { return read_ids_text("TEST", text); }

TEST(IdsRead, ParsesSignaturesAndWords) {
  const IdsTable t = read(
      "IDS V1.0\n"
      "0x4017 Global(S:Name*,S:Area*,I:Value*)\n"
      "7 Check(I:Value*Boolean,0:Object*,P:Where,)\n"
      "8 Num Items(I:Hit Points*)\n"
      "0x80000000 Lowest\n"
      "-5 Minus\n"
      "0X10 Upper\n");  // only a lower-case x starts a hexadecimal number
  const IdsEntry* g = t.last_of_value(0x4017);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "Global");
  ASSERT_EQ(g->params.size(), 3u);
  EXPECT_EQ(g->params[0].type, ArgType::string);
  EXPECT_EQ(g->params[0].name, "Name");
  EXPECT_EQ(g->params[0].ids_file, "");
  EXPECT_EQ(g->params[2].type, ArgType::integer);

  // Entry 7 covers the less common parameter forms. Text after the asterisk, here Boolean, names
  // the IDS file of that parameter; code 0 gives an object; a parameter may do without the
  // asterisk, as Where does; and the trailing comma must not add a fourth parameter.
  const IdsEntry* c = t.last_of_value(7);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->params.size(), 3u);
  EXPECT_EQ(c->params[0].ids_file, "Boolean");
  EXPECT_EQ(c->params[1].type, ArgType::object);
  EXPECT_EQ(c->params[2].type, ArgType::point);
  EXPECT_EQ(c->params[2].name, "Where");

  // Blanks inside entry and parameter names are dropped, so "Num Items" and "Hit Points" come back
  // as one word.
  EXPECT_EQ(t.last_of_value(8)->name, "NumItems");
  EXPECT_EQ(t.last_of_value(8)->params[0].name, "HitPoints");
  // 0x80000000 is one more than INT_MAX, so the reader has to take it as a 32-bit pattern, which
  // is INT_MIN as a signed value.
  EXPECT_EQ(t.last_of_value(INT_MIN)->name, "Lowest");
  EXPECT_EQ(t.last_of_value(-5)->name, "Minus");
  // "0X10 Upper" reads as the value 0 followed by the words X10 and Upper, which join into the
  // name X10Upper. Nothing is therefore stored under 16.
  EXPECT_EQ(t.last_of_value(0)->name, "X10Upper");
  EXPECT_EQ(t.last_of_value(16), nullptr);
}

TEST(IdsRead, TheFirstLineIsAHeaderEvenWhenItIsAnEntry) {
  const IdsTable t = read("1 First\n2 Second\n");
  EXPECT_EQ(t.last_of_value(1), nullptr);
  EXPECT_NE(t.last_of_value(2), nullptr);
}

TEST(IdsRead, SkipsNestedCommentsAndKeepsLineNumbers) {
  const IdsTable t = read("V\n/* a /* b */ c */ 1 One // 2 Two\n3 Three\n");
  EXPECT_NE(t.last_of_value(1), nullptr);
  EXPECT_EQ(t.last_of_value(2), nullptr);
  EXPECT_NE(t.last_of_value(3), nullptr);
}

// Since the first line is the header, a text with no line feed has no end to that header. This
// surfaces as Not_found and not as the Parse_error of a malformed entry.
TEST(IdsRead, ATextWithoutLineFeedCannotBeRead) { EXPECT_THROW(read("1 One"), Not_found); }

struct bad_ids {
  const char* label;
  const char* text;
  const char* report;
};

class IdsReadErrors : public ::testing::TestWithParam<bad_ids> {};

TEST_P(IdsReadErrors, ReportsAndFails) {
  const bad_ids& c = GetParam();
  ::testing::internal::CaptureStdout();
  // EXPECT_THROW swallows the exception, so the capture below is ended in failing cases too and
  // the next case can start its own.
  EXPECT_THROW(read(c.text), parsing::Parse_error) << c.label;
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(c.report)) << c.label;
  // The reader must drop its parse context while unwinding. One left on the stack would put TEST
  // into the reports of later parses.
  EXPECT_EQ(parsing::parse_context_depth(), 0u) << c.label;
}

// Columns count from 1 and point at the last token read. In "1 F(X:Value*)" the colon is the sixth
// character, so the unknown type X is reported at column 6-6 with the colon as the nearby text.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdsReadErrors,
    ::testing::Values(
        bad_ids{
            "type", "V\n1 F(X:Value*)\n",
            "[TEST] PARSE ERROR at line 2 column 6-6\nNear Text: :\n\tunknown argument type [X]\n"},
        bad_ids{"char", "V\n1 F $\n",
                "[TEST] LEXER ERROR at line 2 column 5-5\nNear Text: $\n\tinvalid character [$]\n"},
        bad_ids{"comment", "V\n1 /* open\n", "\tunterminated comment\n"},
        bad_ids{"missing paren", "V\n1 F(I:X*\n2 G\n", "\tsyntax error\n"},
        bad_ids{"name first", "V\nName 1\n", "\tsyntax error\n"}));

TEST(IdsLookup, SharedValuesFindTheLaterLineFirst) {
  script_game g = testing::make_script_game(false, {{"DUP.IDS", "V\n5 Early\n5 Late\n"}});
  EXPECT_EQ(ids_entry_of_value(g, "DUP", 5).name, "Late");
  const auto all = ids_entries_of_value(g, "DUP", 5);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->name, "Late");
  EXPECT_EQ(all[1]->name, "Early");
  EXPECT_TRUE(ids_entries_of_value(g, "DUP", 6).empty());
  // An absent value gives an empty list from the plural lookup, but the single lookup has nothing
  // to return and throws.
  EXPECT_THROW(ids_entry_of_value(g, "DUP", 6), Failure);
}

TEST(IdsLookup, NameLookupToleratesCaseWithAReport) {
  script_game g = testing::make_script_game(false);
  // The context has a name but no lexer, so the report has no real position to show. It prints
  // column 0 to -1, which reads "0--1", and leaves the nearby text empty.
  parsing::context_guard session("x.baf", nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ids_entry_of_name(g, "ACTION", "setglobal").value, 30);
  EXPECT_EQ(ids_value_of_symbol(g, "object", "MYSELF"), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[x.baf] PARSE ERROR at line 1 column 0--1\nNear Text: \n"
                             "\t[setglobal] should be [SetGlobal] (note case)\n\n"));
  // The value lookup's report carries no line feed of its own.
  EXPECT_THAT(out, ::testing::EndsWith("\t[MYSELF] should be [Myself] (note case)\n"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ids_entry_of_name(g, "ACTION", "SetGlobal").value, 30);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Tolerance covers letter case alone: a name that matches no entry in any case is still a
  // failure.
  EXPECT_THROW(ids_entry_of_name(g, "ACTION", "NoSuchThing"), Failure);
  EXPECT_THROW(ids_value_of_symbol(g, "OBJECT", "Nobody"), Failure);
}

TEST(IdsLookup, SymbolOfAnAbsentValueIsItsDecimalText) {
  script_game g = testing::make_script_game(false);
  EXPECT_EQ(ids_symbol_of_value(g, "ea", 255), "ENEMY");
  EXPECT_EQ(ids_symbol_of_value(g, "EA", 77), "77");
  EXPECT_EQ(ids_symbol_of_value(g, "EA", -3), "-3");
}

TEST(IdsCache, ReadsATableOnceAndRetriesAFailedRead) {
  testing::load_counter counter;
  script_game g = testing::make_counting_game(false, counter);
  get_ids_table(g, "EA");
  get_ids_table(g, "EA");
  // The lower-case resource name must reach the same cached table, or EA.IDS would be loaded a
  // second time.
  ids_symbol_of_value(g, "ea", 2);
  EXPECT_EQ(counter.loads["EA.IDS"], 1);
  // A failed read leaves nothing in the cache, so the second call goes back to the loader and the
  // count reaches 2.
  EXPECT_THROW(get_ids_table(g, "MISSING"), Failure);
  EXPECT_THROW(get_ids_table(g, "MISSING"), Failure);
  EXPECT_EQ(counter.loads["MISSING.IDS"], 2);
}

TEST(IdsArgType, DisplayNames) {
  EXPECT_STREQ(arg_type_name(ArgType::object), "object");
  EXPECT_STREQ(arg_type_name(ArgType::action), "action");
  EXPECT_STREQ(arg_type_name(ArgType::point), "point");
  EXPECT_STREQ(arg_type_name(ArgType::string), "string");
  EXPECT_STREQ(arg_type_name(ArgType::integer), "integer");
}

}  // namespace
}  // namespace tavik::ids
