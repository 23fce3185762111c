// The TP2 grammar: every action, patch, condition and predicate, and the
// precedence of expressions and predicates.
#include <gtest/gtest.h>

#include "lang/dparser.h"
#include "support/test_names.h"
#include "support/tree_dump.h"

namespace tavik::tp {
namespace {

// Runs TP2 source text through the lexer and parser and compares the result, as one line of text,
// with the expected one. That line is a dump of the parsed tree or, when a Parse_error is thrown,
// the first report taken from what the parser printed. The table tests hold only the actions of a
// component: actions_of wraps them in a minimal header and strips the same header from the dump.
// The later tests pass whole sources, for the header itself and for the nesting limits.
std::string parse_tp2(std::string_view text) {
  dlexer::d_lexer lex(text);
  // The guard is given the lexer's address, so it has to be declared after the lexer and be
  // destroyed before it.
  parsing::context_guard g("test.tp2", &lex);
  ::testing::internal::CaptureStdout();
  try {
    auto result = dparser::parse_tp2_file(lex);
    ::testing::internal::GetCapturedStdout();
    // Both this path and the handler end the capture before they return. Google Test allows one
    // stdout capture at a time, so one left open would abort the next parse.
    return testing::dump(result);
  } catch (const parsing::Parse_error&) {
    const std::string printed = ::testing::internal::GetCapturedStdout();
    return testing::first_report(printed);
  }
}

// The actions of one component, as dumped.
std::string actions_of(const std::string& body) {
  const std::string all = parse_tp2("BACKUP b AUTHOR a BEGIN ~c~ " + body);
  // The dump of the fixed header: backup b, author a, then empty lists for flags, allowed missing
  // files and languages, then component c with its action list still open.
  const std::string prefix = "tp2{b;a;[];[];[];[comp(~c~,[";
  // An error text lacks the prefix and is returned whole, which lets a table row expect
  // "error:..." in the place of actions.
  if (all.rfind(prefix, 0) != 0)
    return all;
  // The last 4 characters are "])]}", which close the action list, the component, the component
  // list and the file. For MKDIR a b this leaves mkdir{[a,b]}.
  return all.substr(prefix.size(), all.size() - prefix.size() - 4);
}

// One row of the table: body is the text that follows BEGIN ~c~, and actions is either the dump of
// those actions or the complete error text.
struct tp_case {
  const char* label;
  const char* body;
  const char* actions;
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// tp_case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const tp_case& c, std::ostream* os) { *os << c.label; }

class TpCases : public ::testing::TestWithParam<tp_case> {};

TEST_P(TpCases, Actions) {
  const tp_case& c = GetParam();
  EXPECT_EQ(actions_of(c.body), c.actions) << c.label << ": " << c.body;
}

// In a copy dump the first digit marks COPY_EXISTING and the second the regexp form; the file
// pairs, the patches and the conditions follow. The operator rows pin an unusual order: OR binds
// tighter than AND, and comparisons bind tighter than both * and +, so 2 + 3 > 4 is
// plus(2,gt(3,4)). An equals sign takes the whole rest of the expression as its right side, so a =
// b AND c is eq(a,and(b,c)). The add_kit dump does not follow source order either: a9 comes before
// a8, and the three SAY strings before a12.
const tp_case kTpCases[] = {
    // Actions.
    {"copy nothing", "COPY", "copy{00;[];[];[]}"},
    {"copy pairs", "COPY a b ~c d~ e", "copy{00;[a>b,c d>e];[];[]}"},
    {"copy existing", "COPY_EXISTING x.itm override", "copy{10;[x.itm>override];[];[]}"},
    {"copy existing regexp", "COPY_EXISTING_REGEXP ~.*~ o", "copy{11;[.*>o];[];[]}"},
    {"copy odd files", "COPY a b c", "error:syntax error []"},
    {"copy random", "COPY_RANDOM a b c SAY 0 #1", "copy_random{[a,b,c];[say(0,#1)]}"},
    {"seed", "RANDOM_SEED 0x10", "seed{16}"},
    {"seed not integer", "RANDOM_SEED x", "error:Not An Integer [x]"},
    {"compile", "COMPILE a.d b.baf USING x.tra y.tra COMPILE c.d",
     "compile{[a.d,b.baf];[x.tra,y.tra]},compile{[c.d];[]}"},
    {"mkdir", "MKDIR a b", "mkdir{[a,b]}"},
    {"require and forbid", "REQUIRE_FILE f ~m~ FORBID_FILE g @3", "require{f;~m~},forbid{g;@3}"},
    {"append", "APPEND t.2da ~row~ IF ~x~ UNLESS ~y~", "append{t.2da;row;[if(x),unless(y)]}"},
    {"append col", "APPEND_COL t ~$ $ X~", "append_col{t;[,,X];[]}"},
    {"append col blanks", "APPEND_COL t ~ \ta  b\t~ I_S_I 5", "append_col{t;[a,b];[size_is(5)]}"},
    {"extends",
     "EXTEND_TOP a b USING t EXTEND_BOTTOM a b EXTEND_TOP_REGEXP a b "
     "EXTEND_BOTTOM_REGEXP a b EXTEND a b REPLACE x #1",
     "extend_top{0;a;b;[];[t]},extend_bottom{0;a;b;[];[]},extend_top{1;a;b;[];[]},"
     "extend_bottom{1;a;b;[];[]},extend_bottom{0;a;b;[replace(x,#1)];[]}"},
    {"commands", "AT_EXIT a AT_INTERACTIVE_EXIT b AT_UNINSTALL c AT_INTERACTIVE_UNINSTALL d",
     "at_exit{a},at_interactive_exit{b},at_uninstall{c},at_interactive_uninstall{d}"},
    {"music", "ADD_MUSIC name file.mus", "add_music{name;file.mus}"},
    {"string set", "STRING_SET 12 ~new~ [S]", "string_set{12;~new~[S]}"},
    {"uninstall", "UNINSTALL mod.tp2 3", "uninstall{mod.tp2;3}"},
    {"fail and print", "FAIL ~no~ PRINT #4", "fail{~no~},print{#4}"},
    {"add kit",
     "ADD_KIT k1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 ~i1 $ i2~ "
     "SAY ~low~ SAY ~mix~ SAY #7",
     "add_kit{k1,a2,a3,a4,a5,a6,a7,a9,a8,a10,a11,~low~,~mix~,#7,a12,[i1,,i2],a13}"},
    {"action if", "ACTION_IF FILE_EXISTS a THEN BEGIN PRINT #1 END",
     "if{exists(a);[print{#1}];[]}"},
    {"action if else", "ACTION_IF NOT FILE_SIZE a 0x10 THEN BEGIN END ELSE BEGIN MKDIR d END",
     "if{not(size(a,16));[];[mkdir{[d]}]}"},
    // Patches.
    {"patches",
     "COPY a b SAY 0x54 ~t~ REPLACE ~x~ #2 REPLACE_TEXTUALLY p q R_B_B o n "
     "WRITE_BYTE 1 2 WRITE_SHORT 3 4 WRITE_LONG 5 6 READ_BYTE 7 v READ_SHORT 8 w "
     "READ_LONG 9 x WRITE_ASCII 10 ~ab~ INSERT_BYTES 1 2 DELETE_BYTES 0x3 4",
     "copy{00;[a>b];[say(0x54,~t~),replace(x,#2),replace_textually(p,q),rbb(o,n),"
     "write_byte(1,2),write_short(3,4),write_long(5,6),read_byte(7,v),read_short(8,w),"
     "read_long(9,x),write_ascii(10,ab),insert(1,2),delete(3,4)];[]}"},
    {"patch bad integer", "COPY a b INSERT_BYTES x 1", "error:Not An Integer [x]"},
    // Conditions.
    {"whens", "COPY a b IF ~x~ UNLESS ~y~ IF_SIZE_IS 12 IF_EVAL 1",
     "copy{00;[a>b];[];[if(x),unless(y),size_is(12),eval(1)]}"},
    {"patch after when", "COPY a b IF x SAY 1 #1", "error:syntax error [SAY]"},
    // Expression levels.
    {"comparison over arithmetic", "COPY a b IF_EVAL 2 + 3 > 4",
     "copy{00;[a>b];[];[eval(plus(2,gt(3,4)))]}"},
    {"or over and", "COPY a b IF_EVAL a OR b AND c", "copy{00;[a>b];[];[eval(and(or(a,b),c))]}"},
    {"and then or", "COPY a b IF_EVAL a AND b OR c", "copy{00;[a>b];[];[eval(and(a,or(b,c)))]}"},
    {"times over plus", "COPY a b IF_EVAL a - b * c / d",
     "copy{00;[a>b];[];[eval(minus(a,div(times(b,c),d)))]}"},
    {"left associative", "COPY a b IF_EVAL a - b - c",
     "copy{00;[a>b];[];[eval(minus(minus(a,b),c))]}"},
    {"equals takes everything right", "COPY a b IF_EVAL a + b = c + d",
     "copy{00;[a>b];[];[eval(plus(a,eq(b,plus(c,d))))]}"},
    {"equals and", "COPY a b IF_EVAL a = b AND c", "copy{00;[a>b];[];[eval(eq(a,and(b,c)))]}"},
    {"not equals", "COPY a b IF_EVAL NOT a = b", "copy{00;[a>b];[];[eval(not(eq(a,b)))]}"},
    {"equals chain", "COPY a b IF_EVAL a = b = c", "copy{00;[a>b];[];[eval(eq(a,eq(b,c)))]}"},
    {"not binds tight", "COPY a b IF_EVAL NOT a + b", "copy{00;[a>b];[];[eval(plus(not(a),b))]}"},
    {"parentheses", "COPY a b IF_EVAL (a + b) * c >= (d)",
     "copy{00;[a>b];[];[eval(times(plus(a,b),gte(c,d)))]}"},
    {"comparisons", "COPY a b IF_EVAL a < b <= c > d",
     "copy{00;[a>b];[];[eval(gt(lte(lt(a,b),c),d))]}"},
    {"write expression", "COPY a b WRITE_LONG 0x10 ~%x%~ + 1",
     "copy{00;[a>b];[write_long(0x10,plus(%x%,1))];[]}"},
    // Predicate levels.
    {"predicate levels",
     "ACTION_IF FILE_EXISTS a OR FILE_EXISTS b AND NOT FILE_EXISTS c THEN BEGIN END",
     "if{and(or(exists(a),exists(b)),not(exists(c)));[];[]}"},
    {"predicate parentheses",
     "ACTION_IF FILE_EXISTS_IN_GAME x.itm AND (FILE_CONTAINS f ~p~ OR FILE_SIZE g 0) "
     "THEN BEGIN END",
     "if{and(in_game(x.itm),or(contains(f,p),size(g,0)));[];[]}"},
};

// Google Test accepts only unique names made of letters, digits and underscores. The labels
// contain spaces, so the last argument has to turn them into valid names.
INSTANTIATE_TEST_SUITE_P(All, TpCases, ::testing::ValuesIn(kTpCases), tavik::testing::label_name());

// BACKUP and AUTHOR are enough for a valid file; the last of the four empty lists is that of the
// components.
TEST(TpParserTest, HeaderOnly) {
  EXPECT_EQ(parse_tp2("BACKUP ~mod/backup~ AUTHOR ~me~"), "tp2{mod/backup;me;[];[];[];[]}");
}

// Flags keep their source order and repeats are kept, as the two AUTO_TRA entries show. Names
// under ALLOW_MISSING come out in upper case, a language without TRA files gets an empty list, and
// a component may have no actions.
TEST(TpParserTest, FlagsLanguagesAndAllowMissing) {
  EXPECT_EQ(parse_tp2("BACKUP b AUTHOR a AUTO_TRA ~mod/%s~ ASK_EVERY_COMPONENT MENU_STYLE 1 "
                      "AUTO_TRA x ALLOW_MISSING Luabbr.2da foo.bam "
                      "LANGUAGE ~English~ english ~mod/english/setup.tra~ LANGUAGE ~Deutsch~ de "
                      "BEGIN @1 BEGIN ~two~ COPY"),
            "tp2{b;a;[auto_tra(mod/%s),ask_every,menu_style(1),auto_tra(x)];"
            "[LUABBR.2DA,FOO.BAM];[lang(English,english,[mod/english/setup.tra]),"
            "lang(Deutsch,de,[])];[comp(@1,[]),comp(~two~,[copy{00;[];[];[]}])]}");
}

// The bracketed part of a report is the token at which parsing stopped, here the AUTHOR that
// stands where BACKUP is required.
TEST(TpParserTest, MissingHeaderIsAnError) {
  EXPECT_EQ(parse_tp2("AUTHOR a"), "error:syntax error [AUTHOR]");
}

// Every input here nests thousands of levels by another route, and each must end in a report that
// names the token where the limit was met, before the recursion can exhaust the stack.
TEST(TpParserTest, DeepExpressionsAreACleanError) {
  // Even without parentheses this chain is deep: + groups to the left, so 1 + 1 + 1 is
  // plus(plus(1,1),1) and each further term adds a level to the tree.
  std::string left = "BACKUP b AUTHOR a BEGIN x COPY a b IF_EVAL 1";
  for (int i = 0; i < 5000; ++i)
    left += " + 1";
  EXPECT_EQ(parse_tp2(left), "error:expression nested too deeply [+]");
  // The parentheses are left open on purpose. The depth report has to come before the parser
  // reaches the end of the text, where the missing operand would be a syntax error instead.
  std::string parens = "BACKUP b AUTHOR a BEGIN x COPY a b IF_EVAL ";
  for (int i = 0; i < 100000; ++i)
    parens += "(";
  EXPECT_EQ(parse_tp2(parens), "error:nesting too deep [(]");
  std::string nots = "BACKUP b AUTHOR a BEGIN x ACTION_IF";
  for (int i = 0; i < 5000; ++i)
    nots += " NOT";
  nots += " FILE_EXISTS a THEN BEGIN END";
  EXPECT_EQ(parse_tp2(nots), "error:nesting too deep [NOT]");
  std::string ands = "BACKUP b AUTHOR a BEGIN x ACTION_IF FILE_EXISTS a";
  for (int i = 0; i < 5000; ++i)
    ands += " AND FILE_EXISTS a";
  ands += " THEN BEGIN END";
  EXPECT_EQ(parse_tp2(ands), "error:condition nested too deeply [AND]");
  // These blocks have no END either, so the limit must stop the parser at a BEGIN on the way in.
  std::string ifs = "BACKUP b AUTHOR a BEGIN x";
  for (int i = 0; i < 5000; ++i)
    ifs += " ACTION_IF FILE_EXISTS a THEN BEGIN";
  EXPECT_EQ(parse_tp2(ifs), "error:nesting too deep [BEGIN]");
}

// The counterpart of the limits above: 200 balanced parentheses must be accepted. They leave no
// nodes behind, so the condition is simply eval(1).
TEST(TpParserTest, NestingBelowTheLimitParses) {
  std::string text = "BACKUP b AUTHOR a BEGIN x COPY a b IF_EVAL ";
  for (int i = 0; i < 200; ++i)
    text += "(";
  text += "1";
  for (int i = 0; i < 200; ++i)
    text += ")";
  EXPECT_EQ(parse_tp2(text), "tp2{b;a;[];[];[];[comp(~x~,[copy{00;[a>b];[];[eval(1)]}])]}");
}

}  // namespace
}  // namespace tavik::tp
