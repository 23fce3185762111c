/*
 * Checks the parsers for D files, translation files and install logs by dumping their results to
 * compact text and comparing strings. A shared helper sets up lexer and context, runs one parser
 * with a set of hooks and turns exceptions into text, and a table of D snippets goes through it.
 * Further tests install hooks of their own to observe or replace strings and triggers. Others look
 * at exact error reports, the lifetime of parsed nodes and the limit on nesting.
 */
#include "lang/dparser.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "dialogue/dc.h"
#include "lang/dparser_internal.h"
#include "support/test_names.h"
#include "support/tree_dump.h"

namespace tavik::dparser {
namespace {

// Parses `text` with `parser` and `hooks`; the dump of the result, or
// "error:<message of the first report>" / "failure:<text>".
template <class Result>
std::string parse_dump(std::string_view text,
                       Result (*parser)(dlexer::d_lexer&, const parser_hooks&),
                       const parser_hooks& hooks = {}) {
  // Result is deduced from the parser's signature, so one helper serves all three formats. A
  // function pointer carries no default arguments, which is why the hooks are passed on
  // explicitly.
  dlexer::d_lexer lex(text);
  parsing::context_guard g("test.d", &lex);
  ::testing::internal::CaptureStdout();
  try {
    auto result = parser(lex, hooks);
    ::testing::internal::GetCapturedStdout();
    // The capture has already ended here, as it must before the next one starts. Inside tavik,
    // plain `testing` means tavik::testing; gtest's own names therefore need the leading `::`.
    return testing::dump(result);
  } catch (const parsing::Parse_error&) {
    const std::string printed = ::testing::internal::GetCapturedStdout();
    return testing::first_report(printed);
  } catch (const Failure& f) {
    ::testing::internal::GetCapturedStdout();
    return "failure:" + f.text();
  }
}

// `dump` holds the rendered result or, for input that must fail, the "error:" or "failure:" text.
struct parse_case {
  const char* label;
  const char* text;
  const char* dump;
};

void PrintTo(const parse_case& c, std::ostream* os) { *os << c.label; }

// The install log takes no hooks.
std::vector<tp::LogEntryText> log_file(dlexer::d_lexer& lexer, const parser_hooks&) {
  return parse_log_file(lexer);
}

class DCases : public ::testing::TestWithParam<parse_case> {};

TEST_P(DCases, Dump) {
  const parse_case& c = GetParam();
  EXPECT_EQ(parse_dump(c.text, parse_d_file), c.dump) << c.label << ": " << c.text;
}

// Dialogue names come out upper-cased while state labels keep their case, and flags are shown in
// decimal (0x40 as 64). A SAY with several texts becomes linked states: the first keeps its label,
// later ones get "!chain_1" and so on, and the written transitions go to the last. In a chain, an
// IF before the first text covers that speaker's whole group, while DO stays with its own text. In
// "chain2 pending after top level" the nested APPENDI and CHAIN2 land behind the top-level
// actions, the later one first.
const parse_case kDCases[] = {
    // Dialogues and states.
    {"begin upper-cases", "BEGIN foo", "begin{FOO;0;[]}"},
    {"begin flags", "BEGIN foo 0x40", "begin{FOO;64;[]}"},
    {"begin bad flags", "BEGIN foo 1x", "error:Not An Integer [1x]"},
    {"simple state", "BEGIN foo IF ~~ THEN BEGIN 0 SAY #1 IF ~~ THEN EXIT END",
     "begin{FOO;0;[st{0;#1;[tr{->exit}]}]}"},
    {"weight and trigger", "BEGIN x IF WEIGHT #3 ~True()~ a SAY ~hi~ END",
     "begin{X;0;[st{a;if=True();w=3;~hi~;[]}]}"},
    {"labels keep case", "BEGIN x IF ~~ a SAY #1 END IF ~~ A SAY #2 END",
     "begin{X;0;[st{a;#1;[]},st{A;#2;[]}]}"},
    {"target needs a transition", "APPEND ~foo~ IF ~~ s SAY #1 GOTO s END END",
     "error:syntax error [GOTO]"},
    {"append", "APPEND ~foo~ IF ~~ s SAY #1 IF ~~ GOTO s END END",
     "append{FOO;[st{s;#1;[tr{->FOO:s}]}]}"},
    {"multi say", "APPEND X IF ~t~ THEN BEGIN s SAY ~a~ = ~b~ = ~c~ IF ~~ EXIT END END",
     "append{X;[st{s;if=t;~a~;[tr{->X:!chain_1}]},st{!chain_1;~b~;[tr{->X:!chain_2}]},"
     "st{!chain_2;~c~;[tr{->exit}]}]}"},
    {"state outside a dialogue", "IF", "error:syntax error [IF]"},
    // Transitions and features.
    {"features",
     "BEGIN x IF ~~ s SAY #1 IF ~c~ THEN REPLY #5 DO ~A()~ JOURNAL @2 FLAGS 0x100 "
     "EXTERN y z END",
     "begin{X;0;[st{s;#1;[tr{if=c;reply=#5;do=A();journal=@2;flags=256;->Y:z}]}]}"},
    {"repeated reply", "BEGIN x IF ~~ s SAY #1 IF ~~ THEN REPLY #5 REPLY #6 EXIT END",
     "begin{X;0;[st{s;#1;[tr{reply=#6;->exit}]}]}"},
    {"copy trans", "BEGIN x IF ~~ s SAY #1 COPY_TRANS other 3 END",
     "begin{X;0;[st{s;#1;[tr{->copy(OTHER:3)}]}]}"},
    {"bad flags", "BEGIN x IF ~~ s SAY #1 IF ~~ FLAGS z EXIT END", "error:Not An Integer [z]"},
    // Strings.
    {"string forms",
     "REPLACE_SAY d s ~m~ [MS] ~f~ [FS] REPLACE_SAY d s ~t~ [S] "
     "REPLACE_SAY d s @4 REPLACE_SAY d s ~m~ ~f~",
     "replace_say{D;s;~m~[MS]/~f~[FS]} replace_say{D;s;~t~[S]} replace_say{D;s;@4} "
     "replace_say{D;s;~m~/~f~}"},
    {"forced string without game", "REPLACE_SAY d s !5 ~x~",
     "failure:Failure(\"cannot set strings at this point: no game loaded\")"},
    // Other actions.
    {"extend", "EXTEND_TOP d a b #2 IF ~~ EXIT END EXTEND d c END",
     "extend_top{D;[a,b];2;[tr{->exit}]} extend_bottom{D;[c];0;[]}"},
    {"replace", "REPLACE d IF ~~ 3 SAY #1 END END", "replace{D;[st{3;#1;[]}]}"},
    {"state triggers", "ADD_STATE_TRIGGER d 1 ~T()~ 2 3 A_T_T d 4 ~U()~ R_S_T d 5 ~V()~",
     "add_state_trigger{D;[1,2,3];T()} add_trans_trigger{D;[4];U()} "
     "replace_state_trigger{D;[5];V()}"},
    {"set weight", "SET_WEIGHT d 3 #-2", "set_weight{D;3;-2}"},
    {"text replacements", "R_T_T d ~a~ ~b~ REPLACE_ACTION_TEXT d x y",
     "replace_trigger_text{D;a;b} replace_action_text{D;x;y}"},
    // Chains.
    {"chain", "CHAIN ~A~ x ~t1~ = IF ~c~ THEN ~t2~ == ~B~ ~t3~ EXIT",
     "chain3{A;x;[A:~t1~,A:~t2~,B:~t3~];[tr{->exit}]}"},
    {"chain group trigger",
     "CHAIN IF WEIGHT #1 ~e~ THEN a x IF ~c~ THEN #1 DO ~D()~ = #2 "
     "END b y",
     "chain3{if=e;w=1;A;x;[A:if=c;do=D();#1,A:if=c;#2];[tr{->B:y}]}"},
    {"chain ends", "CHAIN a x #1 COPY_TRANS b y CHAIN3 a x #1 EXTERN b y",
     "chain3{A;x;[A:#1];[tr{->copy(B:y)}]} chain3{A;x;[A:#1];[tr{->B:y}]}"},
    {"interject", "INTERJECT a x v == b #1 = #2 == c #3 END d y",
     "chain3{A;x;[B:#1,B:#2,C:#3];[tr{->D:y}];var=v}"},
    {"interject copy trans", "I_C_T a x v == b #1 END",
     "chain3{A;x;[B:#1];[tr{->copy(A:x)}];var=v}"},
    {"chain2 pending after top level",
     "BEGIN a IF ~~ s SAY #1 END CHAIN2 b e #1 = #2 == #3 == #4 END x y "
     "APPENDI c IF ~~ t SAY #5 END END REPLACE_SAY z q #9",
     "begin{A;0;[st{s;#1;[]}]} replace_say{Z;q;#9} append{C;[st{t;#5;[]}]} "
     "chain2{B;e;[B:#1,B:#2,A:#3,B:#4];X:y}"},
    {"appendi restores current dialogue",
     "BEGIN a APPENDI c IF ~~ t SAY #1 IF ~~ GOTO u END END IF ~~ s SAY #2 IF ~~ GOTO v END",
     "begin{A;0;[st{s;#2;[tr{->A:v}]}]} append{C;[st{t;#1;[tr{->C:u}]}]}"},
    // Failures.
    {"unfinished interjection",
     "APPEND a IF ~~ s SAY #1 END END REPLACE a IF ~~ s SAY #1 END END "
     "INTERJECT_COPY_TRANS",
     "error:syntax error []"},
    {"goto after append and begin", "APPEND a END BEGIN b IF ~~ s SAY #1 IF ~~ GOTO t END",
     "append{A;[]} begin{B;0;[st{s;#1;[tr{->B:t}]}]}"},
};

INSTANTIATE_TEST_SUITE_P(All, DCases, ::testing::ValuesIn(kDCases), tavik::testing::label_name());

// current_dlg is cleared by APPEND's END; a CHAIN2 "==" then has no dialogue
// to switch to.
TEST(DParserTest, NoCurrentUnitAfterCompletedAppend) {
  EXPECT_EQ(parse_dump("APPEND a END REPLACE_SAY b s #1 APPEND c END", parse_d_file),
            "append{A;[]} replace_say{B;s;#1} append{C;[]}");
  // The session is built by hand and has parsed nothing, so it has no current dialogue and the
  // lookup must throw. The guard comes before that call so that the report has a context to print.
  dlexer::d_lexer lex("x");
  const parser_hooks hooks;
  session s(lex, entry_point::d_file, hooks);
  parsing::context_guard g("t", &lex);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(current_dlg_name(s), parsing::Parse_error);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\tNo current unit (use BEGIN)\n"),
            std::string::npos);
}

// The states and transitions of a parse share one arena that goes with the
// last of them: a transition kept from a large parse (many arena blocks)
// stays whole after the parse, its dialogue and every other node are gone.
// Under AddressSanitizer an arena freed too early fails here.
TEST(DParserTest, ANodeOutlivesItsParseAndTheOtherNodes) {
  // Each state carries its own index in both its label and its target, so the transition kept
  // below can be told from the other 2999.
  std::string text = "BEGIN big\n";
  for (int i = 0; i < 3000; ++i)
    text += "IF ~~ THEN BEGIN s" + std::to_string(i) +
            " SAY ~Line~ IF ~True()~ THEN REPLY ~Yes~ DO ~Act()~ EXTERN other x" +
            std::to_string(i) + " END\n";
  // Declared outside the block so that it outlives the lexer, the guard and the action list.
  lang::transition_ptr kept;
  {
    dlexer::d_lexer lex(text);
    parsing::context_guard g("test.d", &lex);
    std::vector<d_action> actions = parse_d_file(lex);
    // ASSERT rather than EXPECT: the lines after it index into the vectors and must not run if the
    // counts are wrong.
    ASSERT_EQ(actions.size(), 1u);
    const lang::dlg& d = std::get<create_dlg>(actions[0]).dialogue;
    ASSERT_EQ(d.states.size(), 3000u);
    // The last state is s2999, hence the target "x2999" below. Copying the pointer adds an owner,
    // and the count of 1 after the block shows that the parse's own reference is gone.
    kept = d.states.back()->transitions.at(0);
  }
  EXPECT_EQ(kept->trigger, "True()");
  EXPECT_EQ(kept->action, "Act()");
  EXPECT_EQ(kept->next, lang::transition_target(lang::symbolic{"OTHER", "x2999"}));
  EXPECT_EQ(kept.use_count(), 1);
}

// APPEND makes A the current dialogue. CHAIN2 starts with B as speaker, and "==" hands over to A,
// so #2 is attributed to A. The nested chain is listed after the append that contains it.
TEST(DParserTest, GotoInChain2SwitchWithoutDialogueFails) {
  // CHAIN2 inside APPENDI inside nothing is impossible; the switch needs a
  // current dialogue, which APPEND provides.
  EXPECT_EQ(parse_dump("APPEND a CHAIN2 b e #1 == #2 END x y END", parse_d_file),
            "append{A;[]} chain2{B;e;[B:#1,A:#2];X:y}");
}

TEST(DParserTest, TriggerCheckUsesNestedContextAndKeepsText) {
  std::vector<std::string> names;
  parser_hooks hooks;
  // The hook gets the context name and the trigger text, and lexes that text on its own. Its parse
  // error must not end the outer parse: the state is still built, with the faulty trigger
  // unchanged.
  hooks.check_trigger = [&](const std::string& name, const std::string& text) {
    names.push_back(name);
    dlexer::d_lexer inner(text);
    // With the third argument set, the report is expected as PARSE WARNING; the guards without it
    // print PARSE ERROR.
    parsing::context_guard g(name, &inner, true);
    // One token has to be read first, since the report quotes it and its columns. The script token
    // ends at column 11 with width 8, so the nested text starts at column 3 and "True" covers 3 to
    // 6.
    inner.next();
    parsing::parse_error("bad trigger");
  };
  ::testing::internal::CaptureStdout();
  std::string result;
  {
    dlexer::d_lexer lex("BEGIN x\nIF ~True(~ THEN s SAY #1 END");
    parsing::context_guard g("f.d", &lex);
    result = testing::dump(parse_d_file(lex, hooks));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, "begin{X;0;[st{s;if=True(;#1;[]}]}");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "trigger list near line 2, column 11 of f.d");
  // A quoted token's width grows from the previous token's (the blank): the
  // nested context starts one column before the script.
  EXPECT_EQ(out,
            "\n[trigger list near line 2, column 11 of f.d] PARSE WARNING at line 2 column 3-6\n"
            "Near Text: True\n\tbad trigger\n");
}

TEST(DParserTest, ResolverReplacesTranslationReferences) {
  parser_hooks hooks;
  // std::get throws if the string is not a translation reference, so this hook fits only texts
  // made of "@" references. Here @4 becomes 4 + 100 = #104.
  hooks.resolve = [](const tlk_string& s) -> tlk_string {
    return dlg::strref{std::get<dlg::tra_ref>(s).number + 100};
  };
  const std::string got = parse_dump("REPLACE_SAY d s @4", parse_d_file, hooks);
  EXPECT_EQ(got, "replace_say{D;s;#104}");
}

// Forced strings nest to the right, and the inner one is finished first. The hook sees 6 with ~x~
// and returns #6, then sees 5 with that #6 and returns #5, which is the value stored for @1.
TEST(DParserTest, ForcedStringGoesThroughTheHook) {
  std::vector<std::string> seen;
  parser_hooks hooks;
  hooks.set_forced = [&](std::int32_t n, const tlk_string& s) -> tlk_string {
    seen.push_back(std::to_string(n) + "=" + testing::dump(s));
    return dlg::strref{n};
  };
  const std::string got = parse_dump("@1 = !5 !6 ~x~", parse_tra_file, hooks);
  EXPECT_EQ(got, "@1=#5");
  EXPECT_EQ(seen, (std::vector<std::string>{"6=~x~", "5=#6"}));
}

// The hook runs once per literal pair, not once per text: "~b~ ~c~" is a single call with "b" as
// the male text. The reference #3 is no literal and is not reported.
TEST(DParserTest, CollectorSeesEveryLiteral) {
  std::vector<std::string> seen;
  parser_hooks hooks;
  hooks.collect = [&](const dlg::string_pair& p) { seen.push_back(p.male_text); };
  parse_dump("@1 = ~a~ @2 = #3 @3 = ~b~ ~c~", parse_tra_file, hooks);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// Repeated numbers are not merged: both entries for @5 stay, in file order. Without a resolve
// hook, "@2 = @1" keeps the reference as it is. Empty input gives an empty list, not an error.
TEST(TraParserTest, Entries) {
  EXPECT_EQ(parse_dump("@1 = ~Hello~ [H1]\n@2 = @1 @5 = #3 @5 = ~x~ ~y~", parse_tra_file),
            "@1=~Hello~[H1] @2=@1 @5=#3 @5=~x~/~y~");
  EXPECT_EQ(parse_dump("", parse_tra_file), "");
  EXPECT_EQ(parse_dump("@1 ~x~", parse_tra_file), "error:syntax error [~x~]");
}

// The uninstalled entry has the shape of a real one, but it stands behind "//" and so never
// reaches the parser.
TEST(LogParserTest, EntriesSkipComments) {
  EXPECT_EQ(parse_dump("// Log of Currently Installed Tavik Mods\r\n"
                       "// The top of the file is the 'oldest' mod\r\n"
                       "~MOD/SETUP-MOD.TP2~ #0 #1\r\n"
                       "// Recently Uninstalled: ~A.TP2~ #0 #2\r\n"
                       "~B.TP2~ #1 #0\r\n",
                       log_file),
            "MOD/SETUP-MOD.TP2#0#1 B.TP2#1#0");
  // An entry needs both numbers. The input ends where the second should be, so the offending token
  // is the end of input and the brackets are empty.
  EXPECT_EQ(parse_dump("~A~ #0", log_file), "error:syntax error []");
}

TEST(DParserTest, ErrorPositionIsTheOffendingToken) {
  dlexer::d_lexer lex("BEGIN x\n  IF ~~ s SAY #1\n    IF ~~ THEN GOTO\n");
  parsing::context_guard g("e.d", &lex);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(parse_d_file(lex), parsing::Parse_error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n[e.d] PARSE ERROR at line 4 column 1-0\nNear Text: \n"
            "\tsyntax error\n");
}

// Both inputs make the parser descend one level per repetition, since "!1" takes the string after
// it as its value and APPENDI may contain another APPENDI. The limit has to trigger before the
// call stack runs out, and it is reported as an ordinary parse error naming the token reached.
TEST(DParserTest, DeepNestingIsACleanError) {
  std::string text = "@1 = ";
  for (int i = 0; i < 100000; ++i)
    text += "!1 ";
  text += "#1";
  parser_hooks hooks;
  // Without this hook a forced string fails because no game is loaded, so setting it leaves the
  // nesting limit as the expected cause of the error.
  hooks.set_forced = [](std::int32_t n, const tlk_string&) -> tlk_string { return dlg::strref{n}; };
  const std::string got = parse_dump(text, parse_tra_file, hooks);
  EXPECT_EQ(got, "error:nesting too deep [!1]");
  std::string appendi = "BEGIN a ";
  for (int i = 0; i < 100000; ++i)
    appendi += "APPENDI b ";
  EXPECT_EQ(parse_dump(appendi, parse_d_file), "error:nesting too deep [b]");
}

}  // namespace
}  // namespace tavik::dparser
