// The patch language: expressions as the TP2 grammar groups them, symbolic
// locations, and every patch over a small buffer, with its messages.
#include "installer/patch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/failure.h"
#include "core/parsing.h"
#include "core/var.h"
#include "installer/tptable.h"
#include "lang/dparser.h"
#include "support/captured_output.h"
#include "support/script_generator.h"
#include "support/tavik_run.h"

namespace tavik::tp {
namespace {

using ::testing::HasSubstr;

// Expressions and patches are written as TP2 text, wrapped in a small file, parsed by the real
// grammar and then evaluated directly, without a game: eval_expr works out conditions, eval_offset
// finds locations, and run_patches takes a string buffer through the two passes of a copy.
// fake_strings replaces the string table and hands out predictable numbers. Variables are shared
// by the whole process, so tests that depend on them clear them first. Failures are compared by
// their text, and printed messages are caught with captured_stdout.
TpFile parse_tp2(const std::string& text) {
  dlexer::d_lexer lex(text);
  parsing::context_guard g("test.tp2", &lex);
  return dparser::parse_tp2_file(lex);
}

// The expression of `IF_EVAL text`, grouped by the real parser.
TpExprPtr parse_expr(const std::string& text) {
  // The wrapper holds one component with one COPY. at() and std::get throw when the parser made
  // something else of the text, so a misread case cannot pass unnoticed.
  const TpFile f = parse_tp2("BACKUP b AUTHOR a BEGIN ~c~ COPY a b IF_EVAL " + text);
  const auto& copy = std::get<action::Copy>(f.components.at(0).actions.at(0).node);
  return std::get<when::IfEval>(copy.whens.at(0)).condition;
}

// The patches of `COPY a b text`.
std::vector<TpPatch> parse_patches(const std::string& text) {
  const TpFile f = parse_tp2("BACKUP b AUTHOR a BEGIN ~c~ COPY a b " + text);
  return std::get<action::Copy>(f.components.at(0).actions.at(0).node).patches;
}

// String resolution for the tests: #N is N; a literal text gets the next
// number from 1000 unless it was resolved before; @N fails.
struct fake_strings {
  std::map<std::string, std::int32_t> added;
  tp_services services;

  fake_strings() {
    // The function keeps the address of this object to reach the map. A copied or moved
    // fake_strings would still use the old object's map, so tests build it where they use it.
    services.resolve_string = [this](const tlk_string& s) -> std::int32_t {
      if (const auto* n = std::get_if<lang::strref>(&s))
        return n->number;
      if (const auto* l = std::get_if<lang::local_string>(&s)) {
        // emplace changes nothing when the text is already a key, and gives back the old entry.
        // The new number comes from the size before the insertion: the first text gets 1000, a
        // repeat of it 1000 again, and the next new text 1001.
        const auto [it, fresh] =
            added.emplace(l->pair().male_text, 1000 + static_cast<std::int32_t>(added.size()));
        return it->second;
      }
      throw Failure("No translation provided for @" +
                    std::to_string(std::get<lang::tra_ref>(s).number));
    };
  }
};

// Runs `patches` the way a copy does: every read first, then the patches in order.
std::string run_patches(const tp_services& services, std::string buffer,
                        const std::vector<TpPatch>& patches) {
  // The two loops must stay apart. In a single loop, a read placed after a write would put the
  // changed byte into its variable, and a write placed before a read would not yet see that
  // variable.
  for (const TpPatch& p : patches)
    read_prepass(services, buffer, p);
  for (const TpPatch& p : patches)
    buffer = apply_patch(services, std::move(buffer), p);
  return buffer;
}

// A test name from a case label: letters and digits kept, the rest "_".
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // Test names may hold only letters, digits and underscores: "wraps past 32 bits" becomes
  // "wraps_past_32_bits". Labels that differ only in other characters would become the same name,
  // which the test library refuses, so keep them distinct within a table.
  std::string name;
  for (const char* p = info.param.label; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// ---- Expressions ------------------------------------------------------------------

struct expr_case {
  const char* label;
  const char* text;
  std::int32_t value;
};

void PrintTo(const expr_case& c, std::ostream* os) { *os << c.label << ": " << c.text; }

class ExprCases : public ::testing::TestWithParam<expr_case> {
 protected:
  void SetUp() override {
    var::clear_variables();
    // big is the largest signed 32-bit number, so adding it to itself gives 4294967294, which
    // wraps to -2.
    var::set_variable("x", "42");
    var::set_variable("neg", "-7");
    var::set_variable("big", "2147483647");
  }
};

TEST_P(ExprCases, Value) {
  const expr_case& c = GetParam();
  EXPECT_EQ(eval_expr(*parse_expr(c.text)), c.value) << c.text;
}

// Results keep the low 32 bits, read as signed: 65536 * 65536 is 2 to the power 32 and gives 0.
// Division by zero gives 0 and does not fail. Comparisons bind tighter than arithmetic on their
// left: "2 + 3 > 4" is 2 + (3 > 4), so 2, and "5 + 2 = 2" is 5 + (2 = 2), so 6. Equals takes all
// the arithmetic on its right: "1 + 2 = 2 + 1" is 1 + (2 = 3), so 1, and the chain "2 = 2 = 1" is
// 2 = (2 = 1), so 0.
const expr_case kExprCases[] = {
    // Numbers.
    {"decimal", "17", 17},
    {"hex", "0x1F", 31},
    {"hex upper prefix", "0XfF", 255},
    {"octal", "0o17", 15},
    {"binary", "0b101", 5},
    {"underscores", "1_000_000", 1000000},
    {"negative", "~-5~", -5},
    {"negative hex", "~-0x10~", -16},
    {"all ones", "0xFFFFFFFF", -1},
    {"wraps past 32 bits", "4294967297", 1},
    {"wraps a long text", "0x1_0000_0000_0000_0005", 5},
    // Arithmetic and wrap-around.
    {"sum", "2 + 3", 5},
    {"difference", "2 - 3", -1},
    {"product", "6 * 7", 42},
    {"sum wraps", "2147483647 + 1", -2147483647 - 1},
    {"difference wraps", "~-2147483648~ - 1", 2147483647},
    {"product wraps", "65536 * 65536", 0},
    {"left associative minus", "10 - 3 - 2", 5},
    {"left associative divide", "100 / 10 / 5", 2},
    // Division.
    {"divide", "7 / 2", 3},
    {"divide negative toward zero", "~-7~ / 2", -3},
    {"divide by negative", "7 / ~-2~", -3},
    {"divide by zero", "7 / 0", 0},
    {"smallest by minus one", "~-2147483648~ / ~-1~", -2147483647 - 1},
    // Comparisons and NOT.
    {"equals", "3 = 3", 1},
    {"not equals", "3 = 4", 0},
    {"greater", "4 > 3", 1},
    {"greater signed", "~-1~ > 3", 0},
    {"greater or equal", "3 >= 3", 1},
    {"less", "3 < 4", 1},
    {"less or equal", "4 <= 3", 0},
    {"not zero", "NOT 0", 1},
    {"not other", "NOT 5", 0},
    // Precedence as parsed.
    {"times before plus", "2 + 3 * 4", 14},
    {"parentheses", "(2 + 3) * 4", 20},
    {"comparison binds tighter than plus", "2 + 3 > 4", 2},
    {"comparison binds tighter than times", "2 * 3 > 1", 2},
    {"equals takes the rest", "1 + 2 = 2 + 1", 1},
    {"equals nearest left", "5 + 2 = 2", 6},
    {"or before and", "0 OR 1 AND 0", 0},
    {"and then or", "1 AND 0 OR 1", 1},
    {"not binds tightest", "NOT 0 + 1", 2},
    {"not over equals", "NOT 1 = 1", 0},
    {"equals chain", "2 = 2 = 1", 0},
    // AND and OR.
    {"and true", "2 AND 3", 1},
    {"and false", "2 AND 0", 0},
    {"or true", "0 OR ~-3~", 1},
    {"or false", "0 OR 0", 0},
    {"and skips the right side", "0 AND notanumber", 0},
    {"or skips the right side", "1 OR notanumber", 1},
    // Variables.
    {"variable", "~%x%~ + 1", 43},
    {"negative variable", "~%neg%~ / 2", -3},
    {"variable wraps", "~%big%~ + ~%big%~", -2},
    {"variable in a text", "~%x%~", 42},
};

INSTANTIATE_TEST_SUITE_P(Patch, ExprCases, ::testing::ValuesIn(kExprCases), case_name<expr_case>);

TEST(PatchExpr, NotANumberFails) {
  var::clear_variables();
  EXPECT_THAT(testing::failure_of([] { eval_expr(*parse_expr("1 + ~%unset%~")); }),
              HasSubstr("[%unset%] is not a number"));
  EXPECT_THAT(testing::failure_of([] { eval_expr(*parse_expr("0x")); }),
              HasSubstr("[0x] is not a number"));
  // The left side is not zero, so the right one has to be evaluated and fails; after "0 AND" the
  // same kind of word is skipped, as the table above checks.
  EXPECT_THAT(testing::failure_of([] { eval_expr(*parse_expr("1 AND bad")); }),
              HasSubstr("[bad] is not a number"));
}

// The left operand is evaluated first: its failure is the one reported.
TEST(PatchExpr, LeftBeforeRight) {
  var::clear_variables();
  EXPECT_THAT(testing::failure_of([] { eval_expr(*parse_expr("left + right")); }),
              HasSubstr("[left]"));
  EXPECT_THAT(testing::failure_of([] { eval_expr(*parse_expr("left > right")); }),
              HasSubstr("[left]"));
}

// The deepest expression the parser accepts evaluates without trouble.
TEST(PatchExpr, LongChains) {
  std::string sum = "1";
  std::string conj = "1";
  // Both texts already hold one term, so 899 rounds make 900 terms and the sum is 900.
  for (int i = 1; i < 900; ++i) {
    sum += " + 1";
    conj += " AND 1";
  }
  EXPECT_EQ(eval_expr(*parse_expr(sum)), 900);
  EXPECT_EQ(eval_expr(*parse_expr(conj)), 1);
}

// ---- Offsets ----------------------------------------------------------------------

TEST(PatchOffset, NamesAndNumbers) {
  EXPECT_EQ(eval_offset("NAME1"), 0x8);
  EXPECT_EQ(eval_offset("STORE_NAME"), 0xC);
  EXPECT_EQ(eval_offset("BIO"), 0x1CC);
  EXPECT_EQ(eval_offset("EXISTANCE5"), 0x1CC);
  EXPECT_EQ(eval_offset("HIDDEN_IN_SHADOWS"), 0x1BC);
  EXPECT_EQ(eval_offset("INSULT"), 0x154);
  EXPECT_EQ(eval_offset("COMPLIMENT1"), 0x160);
  EXPECT_EQ(eval_offset("0x54"), 0x54);
  // A negative offset is accepted here; it fails only when a patch uses it and the range check
  // finds it outside the file.
  EXPECT_EQ(eval_offset("-1"), -1);
  EXPECT_EQ(eval_offset("1_0"), 10);
}

// The slots from INITIAL_MEETING to EXISTANCE5 are consecutive but for the
// two unnamed ones after INSULT; the four second names come last.
TEST(PatchOffset, TableHasEveryName) {
  const auto table = tptable::locations();
  ASSERT_EQ(table.size(), 82u);
  std::int32_t expected = 0xA4;
  for (std::size_t i = 5; i < 78; ++i) {
    EXPECT_EQ(table[i].offset, expected) << table[i].name;
    // INSULT stands at 0x154. Adding 12 instead of 4 jumps over the two unnamed slots at 0x158 and
    // 0x15C to COMPLIMENT1 at 0x160. From there steps of 4 reach 0x1CC, EXISTANCE5, at index 77,
    // the last one of this loop.
    expected += table[i].name == "INSULT" ? 12 : 4;
  }
  // Looking every name up again catches a name listed twice with different offsets, where one
  // entry would hide the other.
  for (const auto& l : table)
    EXPECT_EQ(eval_offset(l.name), l.offset) << l.name;
}

TEST(PatchOffset, UnknownNameListsEveryLocation) {
  testing::captured_stdout out;
  // Location names are case-sensitive: NAME1 exists, name1 does not, and it is then tried as a
  // number.
  const std::string failure = testing::failure_of([] { eval_offset("name1"); });
  const std::string printed = out.take();
  EXPECT_THAT(failure, HasSubstr("[name1] is not a number"));
  EXPECT_EQ(printed.rfind("ERROR: unknown symbolic patch location [name1]\n", 0), 0u) << printed;
  EXPECT_THAT(printed, HasSubstr("\tKnown symbolic location [NAME1] means 0x8\n"));
  EXPECT_THAT(printed, HasSubstr("\tKnown symbolic location [BIO] means 0x1cc\n"));
  std::size_t lines = 0;
  // Each round moves one character past the last find; without that step the same line would be
  // found forever. The count must equal the table size checked in the test before.
  for (std::size_t at = 0;
       (at = printed.find("\tKnown symbolic location [", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 82u);
}

// ---- Patches ------------------------------------------------------------------------

struct patch_case {
  const char* label;
  std::string buffer;
  const char* patches;
  std::string result;  // the patched buffer, or "error:" and a fragment of the failure
};

void PrintTo(const patch_case& c, std::ostream* os) { *os << c.label << ": " << c.patches; }

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (const int b : list)
    s += static_cast<char>(b);
  return s;
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// The bytes are overwritten and the length stays the same as long as they fit; beyond the end,
// replace would lengthen the string. The text is taken by value, so calls can be nested to set
// several places.
std::string with(std::string s, std::size_t at, const std::string& b) {
  return s.replace(at, b.size(), b);
}

class PatchCases : public ::testing::TestWithParam<patch_case> {
 protected:
  void SetUp() override { var::clear_variables(); }
};

TEST_P(PatchCases, Result) {
  const patch_case& c = GetParam();
  // A new object for each case starts the string numbers at 1000 again, so the expected bytes do
  // not depend on the order of the cases.
  fake_strings strings;
  // Parsing stays outside the try block, so that text the grammar rejects fails the test and is
  // not taken for the failure a case expects.
  const auto patches = parse_patches(c.patches);
  std::string result;
  try {
    testing::captured_stdout out;
    result = run_patches(strings.services, c.buffer, patches);
  } catch (const Failure& e) {
    result = std::string("error:") + e.what();
  }
  // The prefix is part of what is searched for, so a case that expects a failure does not pass
  // just because the patched bytes contain the fragment.
  if (std::string_view(c.result).starts_with("error:"))
    EXPECT_THAT(result, HasSubstr(c.result)) << c.patches;
  else
    EXPECT_EQ(result, c.result) << c.patches;
}

// WRITE_SHORT keeps the low 16 bits: 70000 is 0x11170, stored as 70 11. WRITE_BYTE instead refuses
// values outside 0 to 255. READ_BYTE and READ_SHORT are unsigned, so FE FF gives 65534, and adding
// 2 gives 65536, bytes 00 00 01 00; READ_LONG is signed. An insert may stand at the very end,
// where its offset equals the size. Later patches count in the changed buffer: after four inserted
// bytes, offset 8 is the old offset 4, so DELETE_BYTES 8 2 removes the digits 4 and 5.
const patch_case kPatchCases[] = {
    // Writes.
    {"write long", zeros(8), "WRITE_LONG 4 0x01020304", with(zeros(8), 4, bytes({4, 3, 2, 1}))},
    {"write long all ones", zeros(0x14), "WRITE_LONG 0x10 0xFFFFFFFF",
     with(zeros(0x14), 0x10, bytes({0xFF, 0xFF, 0xFF, 0xFF}))},
    {"write short low bits", zeros(0x12), "WRITE_SHORT 0x10 70000",
     with(zeros(0x12), 0x10, bytes({0x70, 0x11}))},
    {"write short negative", zeros(2), "WRITE_SHORT 0 ~-2~", bytes({0xFE, 0xFF})},
    {"write byte 255", zeros(0x11), "WRITE_BYTE 0x10 255", with(zeros(0x11), 0x10, bytes({0xFF}))},
    {"write byte 256", zeros(0x11), "WRITE_BYTE 0x10 256", "error:WRITE_BYTE value 256"},
    {"write byte negative", zeros(1), "WRITE_BYTE 0 ~-1~", "error:WRITE_BYTE value -1"},
    {"write expression", zeros(4), "WRITE_LONG 0 (3 + 4) * 2", bytes({14, 0, 0, 0})},
    {"write at symbolic offset", zeros(0x10), "WRITE_LONG NAME1 7",
     with(zeros(0x10), 8, bytes({7, 0, 0, 0}))},
    {"write at the last byte", zeros(4), "WRITE_BYTE 3 1", bytes({0, 0, 0, 1})},
    {"write long past the end", zeros(6), "WRITE_LONG 3 1",
     "error:write of 4 bytes at offset 3 is outside the file of 6 bytes"},
    {"write at a negative offset", zeros(6), "WRITE_BYTE ~-1~ 1",
     "error:write of 1 bytes at offset -1 is outside the file of 6 bytes"},
    {"write at the smallest offset", zeros(6), "WRITE_LONG 0x80000000 1",
     "error:write of 4 bytes at offset -2147483648 is outside"},
    {"write at the largest offset", zeros(6), "WRITE_LONG 0x7FFFFFFF 1",
     "error:write of 4 bytes at offset 2147483647 is outside"},
    {"write into an empty file", "", "WRITE_BYTE 0 1",
     "error:write of 1 bytes at offset 0 is outside the file of 0 bytes"},
    {"write ascii", "abcdef", "WRITE_ASCII 2 ~XY~", "abXYef"},
    {"write ascii to the end", "abcdef", "WRITE_ASCII 4 ~XY~", "abcdXY"},
    {"write ascii past the end", "abcdef", "WRITE_ASCII 5 ~XY~",
     "error:write of 2 bytes at offset 5 is outside the file of 6 bytes"},
    {"unknown offset", zeros(4), "WRITE_BYTE nowhere 1", "error:[nowhere] is not a number"},
    // Reads, with the variables they set.
    {"read byte", bytes({0x2A, 0, 0, 0}), "READ_BYTE 0 ~x~ WRITE_LONG 0 ~%x%~ + 1",
     bytes({43, 0, 0, 0})},
    {"read byte unsigned", bytes({0xFF, 0, 0, 0}), "READ_BYTE 0 ~x~ WRITE_LONG 0 ~%x%~",
     bytes({0xFF, 0, 0, 0})},
    {"read short unsigned", bytes({0xFE, 0xFF, 0, 0}), "READ_SHORT 0 ~x~ WRITE_LONG 0 ~%x%~ + 2",
     bytes({0, 0, 1, 0})},
    {"read long signed", bytes({0xFF, 0xFF, 0xFF, 0xFF}), "READ_LONG 0 ~x~ WRITE_LONG 0 ~%x%~ < 0",
     bytes({1, 0, 0, 0})},
    {"read at a symbolic offset", with(zeros(0x10), 0xC, bytes({9})),
     "READ_LONG NAME2 ~x~ WRITE_BYTE 0 ~%x%~",
     with(with(zeros(0x10), 0xC, bytes({9})), 0, bytes({9}))},
    {"read long past the end", zeros(6), "READ_LONG 3 ~x~",
     "error:read of 4 bytes at offset 3 is outside the file of 6 bytes"},
    {"read at a negative offset", zeros(6), "READ_SHORT ~-2~ ~x~",
     "error:read of 2 bytes at offset -2 is outside the file of 6 bytes"},
    {"read of an empty file", "", "READ_BYTE 0 ~x~",
     "error:read of 1 bytes at offset 0 is outside the file of 0 bytes"},
    // Text replacement.
    {"replace textually", "a foo b foo", "REPLACE_TEXTUALLY ~foo~ ~bar~", "a bar b bar"},
    {"replace textually is case-sensitive", "Foo foo", "REPLACE_TEXTUALLY ~foo~ ~x~", "Foo x"},
    {"replace textually is literal", "a.c abc", "REPLACE_TEXTUALLY ~a.c~ ~x~", "x abc"},
    {"replace textually no match", "abc", "REPLACE_TEXTUALLY ~z~ ~x~", "abc"},
    {"replace textually non-overlapping", "aaaa", "REPLACE_TEXTUALLY ~aa~ ~b~", "bb"},
    {"replace textually shrinks", "xaxbx", "REPLACE_TEXTUALLY ~x~ ~~", "ab"},
    {"replace textually whole match", "ab", "REPLACE_TEXTUALLY ~b~ ~[\\0\\0]~", "a[bb]"},
    {"replace textually backslashes", "ab", "REPLACE_TEXTUALLY ~b~ ~\\\\n\\n~", "a\\n\\n"},
    {"replace textually group", "ab", "REPLACE_TEXTUALLY ~b~ ~\\1~",
     "error:replacement [\\1] uses \\1"},
    {"replace textually variable", bytes({0x2A}) + "foo",
     "READ_BYTE 0 ~x~ REPLACE_TEXTUALLY ~foo~ ~%x%~", bytes({0x2A}) + "42"},
    {"replace textually empty text", "abc", "REPLACE_TEXTUALLY ~~ ~x~",
     "error:cannot replace an empty text"},
    {"replace textually keeps bytes",
     std::string("\xE9\x00\xFF"
                 "z",
                 4),
     "REPLACE_TEXTUALLY ~z~ ~\xE8~", std::string("\xE9\x00\xFF\xE8", 4)},
    // Strings.
    {"say at a name", zeros(0x10), "SAY NAME1 #5", with(zeros(0x10), 8, bytes({5, 0, 0, 0}))},
    {"say at a number", zeros(0x10), "SAY 0x8 #5", with(zeros(0x10), 8, bytes({5, 0, 0, 0}))},
    {"say new text", zeros(8), "SAY 0 ~Hello~ SAY 4 ~Hello~",
     bytes({0xE8, 3, 0, 0, 0xE8, 3, 0, 0})},
    {"say past the end", zeros(0x0A), "SAY NAME1 #5",
     "error:write of 4 bytes at offset 8 is outside the file of 10 bytes"},
    {"say missing translation", zeros(4), "SAY 0 @7", "error:No translation provided for @7"},
    {"replace with a string number", "x=OLD;", "REPLACE ~OLD~ #123", "x=123;"},
    {"replace with a new text", "OLD OLD", "REPLACE ~OLD~ ~New~", "1000 1000"},
    // Inserts and deletes.
    {"insert at the start", "0123456789", "INSERT_BYTES 0 4", zeros(4) + "0123456789"},
    {"insert at the end", "01", "INSERT_BYTES 2 1", std::string("01\0", 3)},
    {"insert nothing", "01", "INSERT_BYTES 1 0", "01"},
    {"insert past the end", "01", "INSERT_BYTES 3 1",
     "error:insert at offset 3 is outside the file of 2 bytes"},
    {"insert a negative count", "01", "INSERT_BYTES 0 ~-1~",
     "error:insert of -1 bytes: the count is negative"},
    {"insert too much", "01", "INSERT_BYTES 0 0x7FFFFFFF",
     "error:the patched file would be 2147483649 bytes, more than the limit of 268435456 bytes"},
    {"delete", "0123456789", "DELETE_BYTES 8 2", "01234567"},
    {"delete at the start", "0123456789", "DELETE_BYTES 0 3", "3456789"},
    {"delete past the end", "0123456789", "DELETE_BYTES 8 3",
     "error:delete of 3 bytes at offset 8 is outside the file of 10 bytes"},
    {"delete a negative count", "0123", "DELETE_BYTES 2 ~-1~",
     "error:delete of -1 bytes at offset 2 is outside"},
    {"delete huge", "0123", "DELETE_BYTES 1 0x7FFFFFFF", "error:delete of 2147483647 bytes"},
    {"insert then delete", "0123456789", "INSERT_BYTES 0 4 DELETE_BYTES 8 2",
     zeros(4) + "01236789"},
};

INSTANTIATE_TEST_SUITE_P(Patch, PatchCases, ::testing::ValuesIn(kPatchCases),
                         case_name<patch_case>);

// Every read of a file sees the unpatched bytes, whatever the order of the
// patches: the copy runs all reads before the first write.
TEST(PatchReads, SeeTheUnpatchedFile) {
  var::clear_variables();
  fake_strings strings;
  // The reads give first = 5 and second = 6. The writes then store 9, the 5 from the old first
  // byte, and 6 + 1 = 7; reading in script order would have put 9 into the second byte.
  const auto patches = parse_patches(
      "WRITE_BYTE 0 9 READ_BYTE 0 ~first~ WRITE_BYTE 1 ~%first%~ READ_BYTE 1 ~second~ "
      "WRITE_BYTE 2 ~%second%~ + 1");
  EXPECT_EQ(run_patches(strings.services, bytes({5, 6, 0}), patches), bytes({9, 5, 7}));
}

// A failed patch leaves the buffer the caller handed in as it was.
TEST(PatchReads, FailedPatchKeepsTheBuffer) {
  fake_strings strings;
  const std::string buffer = "0123";
  // Each text goes just beyond the four bytes: the write would end at 1 + 4 = 5, the insert starts
  // at 5, and the delete would end at 3 + 2 = 5.
  for (const char* text : {"WRITE_LONG 1 5", "INSERT_BYTES 5 1", "DELETE_BYTES 3 2"}) {
    std::string copy = buffer;
    const auto patches = parse_patches(text);
    // The buffer is passed without std::move, and the assignment is not reached when apply_patch
    // throws, so copy must still hold the old bytes.
    EXPECT_THROW(copy = apply_patch(strings.services, copy, patches.at(0)), Failure) << text;
    EXPECT_EQ(copy, buffer) << text;
  }
}

// Variables outlive the file and the component that set them.
TEST(PatchReads, VariablesPersist) {
  var::clear_variables();
  fake_strings strings;
  // The first buffer is dropped and only the variable remains; the second run has no read of its
  // own, so the 6 must come from the kept 3.
  run_patches(strings.services, bytes({3}), parse_patches("READ_BYTE 0 ~kept~"));
  EXPECT_EQ(run_patches(strings.services, zeros(1), parse_patches("WRITE_BYTE 0 ~%kept%~ * 2")),
            bytes({6}));
}

// The same new text for many files is one new string.
TEST(PatchStrings, SharedTextIsAddedOnce) {
  fake_strings strings;
  const auto patches = parse_patches("SAY DESC ~A shared text~");
  for (int i = 0; i < 50; ++i) {
    // DESC is at 0x54, so the four bytes of the number end exactly at the buffer's 0x58 bytes.
    // Each round must give 1000, stored as E8 03 00 00.
    const std::string out = run_patches(strings.services, zeros(0x58), patches);
    EXPECT_EQ(out.substr(0x54), bytes({0xE8, 3, 0, 0}));
  }
  EXPECT_EQ(strings.added.size(), 1u);
}

// ---- REPLACE_BCS_BLOCK ---------------------------------------------------------

std::string bcs_of(const bcs::Script& script) {
  std::string out;
  bcs::append_bcs(out, script, false);
  return out;
}

class ReplaceBcsBlock : public ::testing::Test {
 protected:
  // Runs REPLACE_BCS_BLOCK with the two files written into a fresh folder;
  // the printed messages go to `printed`.
  std::string run(const std::string& buffer, const std::string& old_bytes,
                  const std::string& new_bytes) {
    dir.write("old.bcs", old_bytes);
    dir.write("new.bcs", new_bytes);
    const TpPatch p = patch::ReplaceBcsBlock{dir.file("old.bcs"), dir.file("new.bcs")};
    testing::captured_stdout out;
    try {
      const std::string result = apply_patch(strings.services, buffer, p);
      // The output is taken on both paths, so a test can also check what was printed before a
      // failure.
      printed = out.take();
      return result;
    } catch (const Failure& e) {
      printed = out.take();
      return std::string("error:") + e.what();
    }
  }

  testing::temp_dir dir;
  fake_strings strings;
  std::string printed;
  // script has five blocks, used as 0 to 4, and other has two. The tests need blocks of other that
  // do not occur in script, or the case of the missing block would find a match.
  const bcs::Script script = testing::generate_script(7, false, 5);
  const bcs::Script other = testing::generate_script(8, false, 2);
};

TEST_F(ReplaceBcsBlock, ReplacesEveryOccurrenceOfTheOldBlocks) {
  bcs::Script doubled = script;
  // The block now occurs in the middle and at the end, so stopping after the first match would
  // leave the second one in place.
  doubled.push_back(script[2]);
  bcs::Script expected = script;
  // The erase comes first, so that the two new blocks go in at index 2, exactly where the old
  // block stood; the later insert covers the copy at the end.
  expected.erase(expected.begin() + 2);
  expected.insert(expected.begin() + 2, other.begin(), other.end());
  expected.insert(expected.end(), other.begin(), other.end());
  EXPECT_EQ(run(bcs_of(doubled), bcs_of({script[2]}), bcs_of(other)), bcs_of(expected));
  EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
}

TEST_F(ReplaceBcsBlock, SeveralOldBlocksMatchAsOneText) {
  // Blocks 1 and 2 are replaced together, so the two new blocks appear once. Matching each old
  // block on its own would insert them twice.
  bcs::Script expected = {script[0], other[0], other[1], script[3], script[4]};
  EXPECT_EQ(run(bcs_of(script), bcs_of({script[1], script[2]}), bcs_of(other)), bcs_of(expected));
}

TEST_F(ReplaceBcsBlock, MissingBlockWarnsAndKeepsTheFile) {
  const std::string buffer = bcs_of(script);
  // A block that is not found is no failure: the patch gives back the same bytes, and the warning
  // names the old file.
  EXPECT_EQ(run(buffer, bcs_of({other[0]}), bcs_of({other[1]})), buffer);
  EXPECT_EQ(printed, "WARNING: cannot find block matching [" + dir.file("old.bcs") + "]\n");
}

// An old script without blocks would match everywhere: refused.
TEST_F(ReplaceBcsBlock, EmptyOldBlockFails) {
  const std::string buffer = bcs_of(script);
  // Here the outer SC lines are present with nothing between them, so there is no text to search
  // for; the file of no bytes below is refused with the same failure.
  EXPECT_THAT(run(buffer, "SC\nSC\n", bcs_of(other)),
              HasSubstr("error:the old block of [" + dir.file("old.bcs") + "] is empty"));
  EXPECT_THAT(run(buffer, "", bcs_of(other)), HasSubstr("is empty"));
}

TEST_F(ReplaceBcsBlock, NotAScriptFails) {
  const std::string buffer = bcs_of(script);
  // The three texts lack, in turn, any line feed, a capital S after the first line, and anything
  // at all after the first line.
  for (const std::string bad : {"no line feed", "SC\nno capital ess", "S\n"}) {
    EXPECT_EQ(run(buffer, bad, bcs_of(other)), "error:not a BCS script") << bad;
    EXPECT_THAT(printed, HasSubstr("ERROR: not a BCS script\n")) << bad;
    // With a valid old block, the same bad text is now the replacement, so the new file has to be
    // checked as well.
    EXPECT_EQ(run(buffer, bcs_of({script[1]}), bad), "error:not a BCS script") << bad;
  }
}

TEST_F(ReplaceBcsBlock, MissingFileFails) {
  // run() would create both files first, so this test builds the patch itself and applies it
  // directly.
  const TpPatch p = patch::ReplaceBcsBlock{dir.file("absent.bcs"), dir.file("absent.bcs")};
  testing::captured_stdout out;
  EXPECT_THROW(apply_patch(strings.services, bcs_of(script), p), error);
  EXPECT_THAT(out.take(), HasSubstr("ERROR: error loading [" + dir.file("absent.bcs") + "]"));
}

}  // namespace
}  // namespace tavik::tp
