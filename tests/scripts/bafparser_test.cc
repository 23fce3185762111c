// The BAF compiler: instruction lookup, argument matching with every error
// text, objects in both notations, strings through the resolver,
// ActionOverride, the dialogue text checks and the round trip with the
// printer.
#include "scripts/bafparser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "core/failure.h"
#include "core/parsing.h"
#include "scripts/baf_printer.h"
#include "support/script_builder.h"
#include "support/script_generator.h"

namespace tavik::bafparser {
namespace {

using ::testing::HasSubstr;

// Each test starts from the normal layout with the default tables, and a test that needs another
// layout or other IDS files calls use() again before it compiles. The compile helpers go through
// env_, so a test can also change the game, the resolver or the collector between two
// compilations.
class Baf : public ::testing::Test {
 protected:
  void SetUp() override { use(false); }
  // Assigns the new game into game_ in place and then points env_ at it. Files in `extra` take the
  // place of the default ones of the same name: after a new TRIGGER.IDS is passed in, the default
  // triggers are gone and a test can use just those it lists.
  void use(bool extended, testing::resource_map extra = {}) {
    game_ = testing::make_script_game(extended, std::move(extra));
    env_.game = &game_;
  }
  // parse_baf works inside the caller's parse session, so one is opened here for the length of the
  // call. The guard closes it on an exception as well, which is why BafErrors can expect a depth
  // of 0 after a failed compilation.
  bcs::Script compile(const std::string& text) {
    parsing::context_guard session("t.baf", nullptr);
    return parse_baf(env_, text);
  }
  // Compiles a one-action script and returns its action.
  bcs::Action compile_action(const std::string& text) {
    // The empty IF list keeps triggers out of the way. The at() calls throw when the block, the
    // response or the action is absent, so a wrong result ends the test instead of reading past a
    // vector. If `text` holds several actions, the first is returned.
    const bcs::Script s = compile("IF THEN RESPONSE #100 " + text + " END");
    return s.at(0).responses.at(0).actions.at(0);
  }
  bcs::Trigger compile_trigger(const std::string& text) {
    // A block without a RESPONSE is valid, so THEN can be followed by END directly.
    return compile("IF " + text + " THEN END").at(0).triggers.at(0);
  }
  // env_ holds a pointer to this member, so it is declared first and outlives env_ when the
  // fixture is destroyed.
  ids::script_game game_;
  BafEnv env_;
};

TEST_F(Baf, EmptyTextIsTheEmptyScript) {
  EXPECT_TRUE(compile("").empty());
  // Comments nest: the first closing mark ends the inner comment and the second ends the outer
  // one. Without nesting, the last mark would be left over as text.
  EXPECT_TRUE(compile("  // nothing\n/* at /* all */ */").empty());
}

TEST_F(Baf, BlocksTriggersAndResponses) {
  const bcs::Script s = compile(
      "IF\n  !True ()\n  Global(\"x\",\"GLOBAL\",3)\nTHEN\n  RESPONSE #80 DestroySelf()\n"
      "  RESPONSE #20 NoAction() Wait(2)\nEND\nIF THEN END");
  // The sizes are asserted, not just expected, because the lines below index into these vectors.
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].triggers.size(), 2u);
  EXPECT_EQ(s[0].triggers[0].id, 1);
  EXPECT_TRUE(s[0].triggers[0].negated);
  EXPECT_EQ(s[0].triggers[1].id, 0x4017);
  // The source gives the name first and the area second, but both are stored in string1 with the
  // area in front: "x" and "GLOBAL" become "GLOBALx". string2 therefore stays empty, and the 3 is
  // the first integer.
  EXPECT_EQ(s[0].triggers[1].string1, "GLOBALx");
  EXPECT_EQ(s[0].triggers[1].string2, "");
  EXPECT_EQ(s[0].triggers[1].int1, 3);
  ASSERT_EQ(s[0].responses.size(), 2u);
  EXPECT_EQ(s[0].responses[0].weight, 80);
  EXPECT_EQ(s[0].responses[1].actions.size(), 2u);
  EXPECT_EQ(s[0].responses[1].actions[1].int1, 2);
  // IF THEN END still yields a block, with empty lists, and is not dropped from the script.
  EXPECT_TRUE(s[1].triggers.empty());
}

TEST_F(Baf, ConcatenatedVariablesStoreAreaThenName) {
  const bcs::Action a = compile_action("SetGlobal(\"x\",\"LOCALS\",0)");
  EXPECT_EQ(a.id, 30);
  EXPECT_EQ(a.string1, "LOCALSx");
  EXPECT_EQ(a.string2, "");
  // The third argument is a symbol looked up in the IDS file that the action's signature names,
  // here GTIMES.IDS, where ONE_DAY is 7200.
  EXPECT_EQ(compile_action("SetGlobalTimer(\"t\",\"GLOBAL\",ONE_DAY)").int1, 7200);
}

TEST_F(Baf, AnyoneIsASymbolOfAnIntegerArgument) {
  const bcs::Action a = compile_action("ChangeEnemyAlly(Myself,ANYONE)");
  // A symbol that is not found also ends up as 0, so this value alone does not show that ANYONE
  // was recognised. Printing the action below shows that 0 goes by that name in this argument.
  EXPECT_EQ(a.int1, 0);
  std::string printed;
  // The braces spell a script of one block: an empty trigger list, then one response of weight 100
  // that holds the action.
  bcs::print_baf(game_, printed, {{{}, {{100, {a}}}}});
  EXPECT_EQ(printed, "IF\nTHEN\n  RESPONSE #100\n    ChangeEnemyAlly(Myself,ANYONE)\nEND\n\n");
}

TEST_F(Baf, PointsAndBracketObjects) {
  // The same text [10.20] is read in two ways, and the declared type of the parameter decides: for
  // MoveToPoint it is a point with x 10 and y 20, for Attack it is an object whose first two
  // fields are 10 and 20.
  EXPECT_EQ(compile_action("MoveToPoint([10.20])").point, (bcs::Point{10, 20}));
  const bcs::Action a = compile_action("Attack([10.20])");
  EXPECT_EQ(a.object2.ea, 10);
  EXPECT_EQ(a.object2.general, 20);
  // Seven positions in the order of the normal layout: ea, general, race, class, one left at 0
  // here, gender and alignment. Each symbol is looked up in the table of its own position, and the
  // lower-case elf gives 2 just as ELF does. Numbers and symbols may be mixed.
  const bcs::Action b = compile_action("Attack([ENEMY.ANYONE.elf.MAGE.0.FEMALE.NEUTRAL])");
  EXPECT_EQ(b.object2.ea, 255);
  EXPECT_EQ(b.object2.race, 2);
  EXPECT_EQ(b.object2.klass, 1);
  EXPECT_EQ(b.object2.gender, 2);
  EXPECT_EQ(b.object2.alignment, 0x22);
  // Empty brackets are valid and leave every field at its default.
  EXPECT_EQ(compile_action("Attack([])").object2, bcs::ObjectSpec());
}

TEST_F(Baf, ExtendedLayoutBracketsHaveASubrace) {
  use(true);
  // In the extended layout the subrace takes the fourth position and moves the class to the fifth,
  // so there are eight positions and NEUTRAL as the eighth word is the alignment. In the normal
  // layout an eighth position is a failure, as the bracket overflow cases below show.
  const bcs::Action a = compile_action("Attack([0.0.ELF.DROW.MAGE.0.0.NEUTRAL])");
  EXPECT_EQ(a.object2.race, 2);
  EXPECT_EQ(a.object2.subrace, 3);
  EXPECT_EQ(a.object2.klass, 1);
  EXPECT_EQ(a.object2.alignment, 0x22);
}

TEST_F(Baf, CompoundObjects) {
  // Identifiers are stored from the innermost outwards, with unused slots at 0. Myself is 1 and
  // LastAttackerOf is 17, so LastAttackerOf(Myself) becomes 1, 17 although the function is written
  // first.
  EXPECT_EQ(compile_action("Attack(Myself)").object2.identifiers,
            (std::array<std::int32_t, 5>{1, 0, 0, 0, 0}));
  EXPECT_EQ(compile_action("Attack(LastAttackerOf(Myself))").object2.identifiers,
            (std::array<std::int32_t, 5>{1, 17, 0, 0, 0}));
  // A bracket as the innermost part fills the object's own fields, here ea 2 for PC, and uses no
  // identifier slot. The function around it therefore goes into the first slot.
  const bcs::Action a = compile_action("Attack(LastAttackerOf([PC]))");
  EXPECT_EQ(a.object2.identifiers, (std::array<std::int32_t, 5>{17, 0, 0, 0, 0}));
  EXPECT_EQ(a.object2.ea, 2);
  // Myself and four functions fill all five slots, the most that fit. The overflow cases below go
  // one further.
  EXPECT_EQ(compile_action("Attack(LeaderOf(GroupOf(WeakestOf(LastAttackerOf(Myself)))))")
                .object2.identifiers,
            (std::array<std::int32_t, 5>{1, 17, 4, 3, 2}));
  // A quoted name sets just the name. The comparison with a whole object shows that no identifier
  // or bracket field is set along with it.
  const bcs::Action named = compile_action("Attack(\"Imoen\")");
  bcs::ObjectSpec only_name;
  only_name.name = "Imoen";
  EXPECT_EQ(named.object2, only_name);
}

TEST_F(Baf, ActionOverrideSetsTheActor) {
  // ActionOverride does not become an action itself. The result is the inner Attack with its own
  // id 3, and the first argument goes into its actor field: Player1 is 21. The inner object is
  // compiled as usual, so NearestEnemyOf(Myself) gives 1, 34.
  const bcs::Action a = compile_action("ActionOverride(Player1,Attack(NearestEnemyOf(Myself)))");
  EXPECT_EQ(a.id, 3);
  EXPECT_EQ(a.actor.identifiers[0], 21);
  EXPECT_EQ(a.object2.identifiers, (std::array<std::int32_t, 5>{1, 34, 0, 0, 0}));
  // Without an override the actor stays the default object.
  EXPECT_EQ(compile_action("Attack(Myself)").actor, bcs::ObjectSpec());
}

TEST_F(Baf, ExtraValuesOfATypeAreDropped) {
  // This table replaces the default TRIGGER.IDS, so Four is the one trigger known here. It
  // declares four integers, more than a trigger takes from its arguments.
  use(false, {{"TRIGGER.IDS", "V\n0x40 Four(I:A*,I:B*,I:C*,I:D*)\n"}});
  const bcs::Trigger t = compile_trigger("Four(1,2,3,4)");
  EXPECT_EQ(t.int1, 1);
  EXPECT_EQ(t.int2, 2);
  // The arguments fill int1 and int2. The third value is dropped like the fourth and does not
  // spill into int3, which stays 0.
  EXPECT_EQ(t.int3, 0);
}

TEST_F(Baf, StringsGoThroughTheResolverAndTheCollector) {
  std::vector<lang::tlk_string> asked;
  std::vector<tlk::string_pair> collected;
  // The resolver answers differently for each kind of string, so that the result shows which path
  // was taken: a translation reference gives 40 plus its number, so @2 gives 42, while a literal
  // gives 1000 plus the number of requests so far, counting itself, so the first gives 1001.
  env_.resolve = [&asked](const lang::tlk_string& s) -> std::optional<std::int32_t> {
    asked.push_back(s);
    if (std::holds_alternative<lang::tra_ref>(s))
      return 40 + std::get<lang::tra_ref>(s).number;
    return 1000 + static_cast<std::int32_t>(asked.size());
  };
  env_.collect = [&collected](const tlk::string_pair& p) { collected.push_back(p); };
  EXPECT_EQ(compile_action("DisplayString(Myself,~Hello~)").int1, 1001);
  EXPECT_EQ(compile_action("DisplayString(Myself,~He~ [SND] ~She~)").int1, 1002);
  EXPECT_EQ(compile_action("DisplayString(Myself,@2)").int1, 42);
  ASSERT_EQ(asked.size(), 3u);
  // With a single text given, the pair repeats it as the second text, and both sounds are empty.
  // In the next case the sound belongs to the first text, and the second text has none.
  EXPECT_EQ(std::get<lang::local_string>(asked[0]).pair(),
            (tlk::string_pair{"Hello", "", "Hello", ""}));
  EXPECT_EQ(std::get<lang::local_string>(asked[1]).pair(),
            (tlk::string_pair{"He", "SND", "She", ""}));
  // Three strings went to the resolver but two to the collector: @2 refers to a translation and
  // carries no text of its own to collect.
  EXPECT_EQ(collected.size(), 2u);
}

TEST_F(Baf, NonFatalReports) {
  ::testing::internal::CaptureStdout();
  // None of these three reports stops the compilation. FRIEND is missing from EA.IDS and becomes
  // 0, the empty parentheses are read as (Myself), and setglobal is matched without regard to
  // case, so it still gets id 30.
  const bcs::Action a = compile_action("ChangeEnemyAlly(Myself,FRIEND)");
  const bcs::Action b = compile_action("Attack(LastAttackerOf())");
  const bcs::Action c = compile_action("setglobal(\"a\",\"GLOBAL\",1)");
  // The capture is ended before the expectations, so that the reports of all three compilations
  // are in one text and each is searched for there.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.int1, 0);
  EXPECT_THAT(out, HasSubstr("\t[ChangeEnemyAlly] argument [FRIEND] not found in [EA.IDS]\n"));
  EXPECT_EQ(b.object2.identifiers, (std::array<std::int32_t, 5>{1, 17, 0, 0, 0}));
  EXPECT_THAT(out, HasSubstr("\tPlease explicitly use (Myself) instead of ()\n"));
  EXPECT_EQ(c.id, 30);
  EXPECT_THAT(out, HasSubstr("\t[setglobal] should be [SetGlobal] (note case)\n"));
}

// One text that is reported or refused, with what it has to print and how it has to fail.
struct bad_baf {
  const char* label;
  const char* text;
  const char* report;  // empty: a failure without a report of its own
  // The text that failure_text makes of the exception, or empty when the compilation has to
  // succeed.
  const char* failure;
};

// Baf already derives from ::testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class BafErrors : public Baf, public ::testing::WithParamInterface<bad_baf> {};

TEST_P(BafErrors, ReportsAndFails) {
  const bad_baf& c = GetParam();
  ::testing::internal::CaptureStdout();
  // Stays empty when nothing is thrown. A case that expects an empty failure thus demands success,
  // as the one with ActionOverride does.
  std::string failure;
  try {
    compile(c.text);
  } catch (const std::exception& e) {
    failure = failure_text(e);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failure, c.failure) << c.label;
  // An empty report would be found in every output, so the search is left out for such cases. They
  // are judged by the failure alone.
  if (*c.report != '\0') {
    EXPECT_THAT(out, HasSubstr(c.report)) << c.label;
  }
  // The session opened by compile() is closed again whether or not the parser threw.
  EXPECT_EQ(parsing::parse_context_depth(), 0u);
}

// What failure_text gives for parsing::Parse_error. Other failures appear as Failure("...") with
// their message.
constexpr const char* kParseError = "Parsing.Parse_error";

// Cases with a limit go exactly one past it. A normal bracket has seven positions, so both bracket
// overflows put a value in the eighth, once as a number and once as a word, which fail with
// different messages. An object has five identifier slots: five functions around Myself need six,
// and so do six functions around [PC], as the bracket needs none. Unreadable characters and
// unclosed strings end in a Failure from the lexer, while an unclosed comment is reported and ends
// in a Parse_error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BafErrors,
    ::testing::Values(
        bad_baf{"unknown trigger", "IF Nope() THEN END", "\t[Nope] not found in TRIGGER.IDS\n",
                kParseError},
        bad_baf{"unknown action", "IF THEN RESPONSE #1 Nope() END",
                "\t[Nope] not found in ACTION.IDS\n", kParseError},
        bad_baf{"too many", "IF True(1) THEN END", "\tToo many arguments to [True]\n", kParseError},
        bad_baf{"not enough", "IF Global(\"a\",\"b\") THEN END",
                "\tNot enough arguments to [Global]\n", kParseError},
        bad_baf{"point of one", "IF THEN RESPONSE #1 MoveToPoint([10]) END",
                "\tType mismatch in \"Point\" argument of [MoveToPoint].\n\tExpecting type "
                "\"point\".\n",
                kParseError},
        bad_baf{"point of three", "IF THEN RESPONSE #1 MoveToPoint([10.20.30]) END",
                "\tType mismatch in \"Point\" argument of [MoveToPoint].\n", kParseError},
        bad_baf{"integer for object", "IF See(5) THEN END",
                "\tType mismatch in \"Object\" argument of [See].\n\tExpecting type \"object\".\n",
                kParseError},
        bad_baf{"symbol without IDS file", "IF NumTimesTalkedTo(Myself) THEN END",
                "\tType mismatch in \"Num\" argument of [NumTimesTalkedTo].\n\tExpecting type "
                "\"integer\".\n",
                kParseError},
        bad_baf{"string for integer", "IF NumTimesTalkedTo(\"1\") THEN END",
                "Expecting type \"integer\".\n", kParseError},
        bad_baf{"symbol for string", "IF Dead(Imoen) THEN END", "Expecting type \"string\".\n",
                kParseError},
        bad_baf{"override is a keyword, not an ACTION.IDS entry",
                "IF THEN RESPONSE #1 ActionOverride(Myself,Wait(1)) END", "", ""},
        bad_baf{"override actor", "IF THEN RESPONSE #1 ActionOverride(3,Wait(1)) END",
                "\tType mismatch in \"Actor\" argument of [ActionOverride].\n\tExpecting type "
                "\"object\".\n",
                kParseError},
        bad_baf{"unknown specifier", "IF See([FOE]) THEN END",
                "\tunknown object EA specifier [FOE]\n", kParseError},
        bad_baf{"bracket integer overflow", "IF See([0.0.0.0.0.0.0.5]) THEN END", "",
                "Failure(\"assign to unknown bracket position\")"},
        bad_baf{"bracket word overflow", "IF See([0.0.0.0.0.0.0.PC]) THEN END", "",
                "Failure(\"Don't know what to do with the 8th specifier\")"},
        bad_baf{"compound overflow",
                "IF See(LeaderOf(GroupOf(LeaderOf(GroupOf(LeaderOf(Myself)))))) THEN END", "",
                "Failure(\"assign to unknown compound position\")"},
        bad_baf{"six functions",
                "IF See(LeaderOf(GroupOf(LeaderOf(GroupOf(LeaderOf(GroupOf([PC]))))))) THEN END",
                "", "Failure(\"assign to unknown compound position\")"},
        bad_baf{
            "integer in compound", "IF See(LeaderOf(5)) THEN END",
            "\texpecting compound object specifier or [bracket.object.specifier], got integer 5\n",
            kParseError},
        bad_baf{"string in compound", "IF See(LeaderOf(\"x\")) THEN END",
                "\texpecting compound object specifier or [bracket.object.specifier], got string "
                "\"x\"\n",
                kParseError},
        bad_baf{"unknown object", "IF See(Nobody) THEN END", "", "Failure(\"not found\")"},
        bad_baf{"literal without resolver", "IF THEN RESPONSE #1 DisplayString(Myself,~Hi~) END",
                "\tunable to resolve TLK string ~Hi~\n", kParseError},
        bad_baf{"translation without resolver", "IF THEN RESPONSE #1 DisplayString(Myself,@12) END",
                "\tunable to resolve translation string @12\n", kParseError},
        bad_baf{"string number", "IF THEN RESPONSE #1 DisplayString(Myself,#5) END",
                "\tsyntax error\n", kParseError},
        bad_baf{"lower-case keyword", "if(True()) THEN END", "\tsyntax error\n", kParseError},
        bad_baf{"missing END", "IF True() THEN", "\tsyntax error\n", kParseError},
        bad_baf{"bad character", "IF True() $ THEN END", "", "Failure(\"lexing: empty token\")"},
        bad_baf{"lone minus", "IF Wait(-) THEN END", "", "Failure(\"lexing: empty token\")"},
        bad_baf{"lone at", "IF Wait(@) THEN END", "", "Failure(\"lexing: empty token\")"},
        bad_baf{"unclosed string", "IF Dead(\"x) THEN END", "", "Failure(\"lexing: empty token\")"},
        bad_baf{"unclosed comment", "IF /* x", "\tunterminated comment\n", kParseError}));

// A hostile nesting depth ends in the overflow failure (and an unknown
// function anywhere in it in "not found", as its value is taken first)
// instead of exhausting the stack.
TEST_F(Baf, DeeplyNestedObjectFunctionsFailWithoutRecursion) {
  // In the second case both conditions hold: ten functions are more than the five slots take, and
  // Nobody is unknown. Expecting "not found" fixes which of the two wins. The first element spells
  // out its tuple type so that the list has a type for the loop to deduce.
  for (const auto& [depth, inner, expected] :
       {std::tuple<int, std::string, std::string>{
            200000, "Myself", "Failure(\"assign to unknown compound position\")"},
        {10, "Nobody", "Failure(\"not found\")"}}) {
    std::string nested;
    for (int i = 0; i < depth; ++i)
      nested += "LeaderOf(";
    std::string failure;
    ::testing::internal::CaptureStdout();
    try {
      // The closing parentheses match the opened ones, so the text is well formed and the failure
      // comes from the object and not from the syntax.
      compile("IF See(" + nested + inner + std::string(depth, ')') + ") THEN END");
    } catch (const std::exception& e) {
      failure = failure_text(e);
    }
    ::testing::internal::GetCapturedStdout();
    // The message names the depth and not the text, which is about two million characters long in
    // the first case.
    EXPECT_EQ(failure, expected) << depth;
  }
}

TEST_F(Baf, ActionParametersNeverMatch) {
  // Run declares a parameter of type Action. The object passed to it is refused like any other
  // wrong type, and the report names the expected type in lower case.
  use(false, {{"ACTION.IDS", "V\n1 Run(A:Action*)\n"}});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(compile("IF THEN RESPONSE #1 Run(Myself) END"), parsing::Parse_error);
  EXPECT_THAT(
      ::testing::internal::GetCapturedStdout(),
      HasSubstr(
          "\tType mismatch in \"Action\" argument of [Run].\n\tExpecting type \"action\".\n"));
}

TEST_F(Baf, WithoutAGameEveryLookupFails) {
  env_.game = nullptr;
  ::testing::internal::CaptureStdout();
  // The trigger name has to be looked up, and without a game that is reported and fails.
  EXPECT_THROW(compile("IF True() THEN END"), parsing::Parse_error);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("\tno game loaded\n"));
  // A block without instructions looks nothing up, so it compiles even without a game.
  EXPECT_TRUE(compile("IF THEN END").at(0).triggers.empty());
}

TEST_F(Baf, CompileTextLogsAndPopsItsSession) {
  ::testing::internal::CaptureStdout();
  // Unlike parse_baf, this function opens its own session under the given name, so no guard is
  // needed here. The exact output is the one line that reports success, and the depth of 0 shows
  // that the session was closed.
  const bcs::Script s = compile_baf_text(env_, "x.baf", "IF True() THEN END");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[x.baf] parsed\n");
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(parsing::parse_context_depth(), 0u);
}

TEST_F(Baf, DialogueChecksReportInANestedSessionAndKeepTheText) {
  // Plays the dialogue file in which the text was found. Line and column are set by hand to the
  // place where the text starts, and the checks take both their session name and their first
  // position from here.
  parsing::context_guard outer("x.d", nullptr);
  parsing::current_parse_context().line = 7;
  parsing::current_parse_context().column = 12;
  ::testing::internal::CaptureStdout();
  // Four texts: an unfinished call, an unknown action, a valid list and a character the lexer
  // refuses. Each comes back unchanged and no exception gets out, so a bad text costs a warning
  // and does not end the dialogue's compilation.
  EXPECT_EQ(check_trigger_text(env_, "True("), "True(");
  EXPECT_EQ(check_action_text(env_, "Wait(1) Nope()"), "Wait(1) Nope()");
  EXPECT_EQ(check_trigger_text(env_, "True() !See(Myself)"), "True() !See(Myself)");
  EXPECT_EQ(check_action_text(env_, "Wait(1) $"), "Wait(1) $");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(
      out,
      HasSubstr("\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column"));
  EXPECT_THAT(out, HasSubstr("\tsyntax error\n"));
  EXPECT_THAT(out, HasSubstr("[action list near line 7, column 12 of x.d] PARSE WARNING"));
  EXPECT_THAT(out, HasSubstr("\t[Nope] not found in ACTION.IDS\n"));
  EXPECT_THAT(out, HasSubstr("\tFailure(\"lexing: empty token\")\n"));
  // Just the outer session is left: the nested ones were closed even where the parser or the lexer
  // gave up.
  EXPECT_EQ(parsing::parse_context_depth(), 1u);
  // A trigger list may not hold actions' blocks.
  ::testing::internal::CaptureStdout();
  // IF starts a block, which belongs to a script and not to a bare list of triggers, so it is a
  // syntax error at the first word.
  check_trigger_text(env_, "IF True() THEN END");
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("\tsyntax error\n"));
}

TEST_F(Baf, RoundTripThroughThePrinter) {
  for (const bool extended : {false, true}) {
    use(extended);
    // The extended layout has the subrace in front of the class, so the bracket needs one more 0
    // for MAGE to be read as the class in both rounds.
    const std::string source =
        std::string("IF\n  OR(2)\n    See(") +
        (extended ? "[ENEMY.0.0.0.MAGE]" : "[ENEMY.0.0.MAGE]") +
        ")\n    !Allegiance(Myself,PC)\n"
        "  Global(\"foo\",\"GLOBAL\",3)\n  StateCheck(LastAttackerOf(Player1),STATE_REALLY_DEAD)\n"
        "  HitBy(\"Someone\",FIRE)\nTHEN\n  RESPONSE #70\n"
        "    ActionOverride(Player2,MoveToPoint([-5.7]))\n"
        "    SetGlobalTimer(\"t\",\"LOCALS\",ONE_TURN)\n"
        "    ForceSpell(NearestEnemyOf([PC]),WIZARD_MAGIC_MISSILE)\n"
        "  RESPONSE #30\n    TriggerActivation(\"Door1\",TRUE)\n    "
        "SetLeader(Myself,[0.0.DWARF])\nEND\n\n";
    const bcs::Script s = compile(source);
    std::string printed;
    bcs::print_baf(game_, printed, s);
    // The printer adds a comment after this trigger, which the compiler has to skip when the
    // printed text is compiled again below.
    EXPECT_THAT(printed, HasSubstr("  HitBy(\"Someone\",FIRE)  // Someone\n"));
    // The way round is BAF to script, to BCS text, back to a script and to BAF again. The printed
    // texts must agree, and compiling the first of them must give the script it was printed from,
    // so neither form loses a value of this script.
    std::string bcs_text;
    bcs::append_bcs(bcs_text, s, extended);
    // parse_bcs needs a session as well. It is still open when compile() opens its own on top of
    // it below.
    parsing::context_guard session("t.bcs", nullptr);
    const bcs::Script read_back = bcs::parse_bcs(bcs_text);
    std::string printed_again;
    bcs::print_baf(game_, printed_again, read_back);
    EXPECT_EQ(printed_again, printed);
    EXPECT_EQ(compile(printed), s);
  }
}

}  // namespace
}  // namespace tavik::bafparser

namespace tavik::bafparser {
namespace {

// Generated scripts in both layouts: BCS -> BAF -> BCS gives the same bytes.
TEST(ScriptRoundTrip, GeneratedScriptsCompileBackToTheSameBytes) {
  for (const bool extended : {false, true}) {
    ids::script_game g = testing::make_script_game(extended);
    // No resolver and no collector are set, so a script printed with a literal or @N string would
    // fail to compile back.
    const BafEnv env{.game = &g, .resolve = {}, .collect = {}};
    // Forty seeds in each layout make eighty scripts. The messages below carry the seed, the
    // layout and the BAF text, so a failing script can be found again.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const std::string bytes = testing::generate_bcs(seed, extended, 6);
      std::string baf;
      {
        // The inner scope closes the BCS session before the BAF session is opened, so the two do
        // not nest.
        parsing::context_guard session("gen.bcs", nullptr);
        bcs::print_baf(g, baf, bcs::parse_bcs(bytes));
      }
      parsing::context_guard session("gen.baf", nullptr);
      std::string again;
      try {
        bcs::append_bcs(again, parse_baf(env, baf), extended);
      } catch (const std::exception&) {
        // The exception alone would not tell which script it came from, so the details are
        // recorded first and the exception is then passed on to end the test.
        ADD_FAILURE() << "seed " << seed << " extended " << extended << "\n" << baf;
        throw;
      }
      ASSERT_EQ(again, bytes) << "seed " << seed << " extended " << extended << "\n" << baf;
    }
  }
}

}  // namespace
}  // namespace tavik::bafparser

namespace tavik::bafparser {
namespace {

// A dialogue's trigger or action text and everything its check prints: an
// unknown instruction or a syntax error ends the check, a report about one
// argument does not, and the reports keep their order.
struct check_case {
  // Also becomes the name of the test, so it has to be unique and made of letters, digits and
  // underscores.
  std::string_view label;
  bool triggers;
  std::string_view text;
  // The whole output, compared exactly; empty for a text that passes quietly.
  std::string_view output;
};

std::vector<check_case> check_cases() {
  return {
      {"ValidTriggers", true, "True() !See(Myself)", ""},
      {"ValidActions", false, "Wait(1)\r\nSetGlobal(\"a\",\"GLOBAL\",1)", ""},
      {"UnknownAction", false, "Nope()",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 17-17\n"
       "Near Text: )\n\t[Nope] not found in ACTION.IDS\n"},
      {"OnlyTheFirstUnknownAction", false, "Wait(1) Nope() Zap()",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 25-25\n"
       "Near Text: )\n\t[Nope] not found in ACTION.IDS\n"},
      {"UnknownNegatedTrigger", true, "!Nope(Myself)",
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 24-24\n"
       "Near Text: )\n\t[Nope] not found in TRIGGER.IDS\n"},
      {"UnfinishedCall", true, "True(",
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 16-16\n"
       "Near Text: \n\tsyntax error\n"},
      {"BlockInATriggerList", true, "IF True() THEN END",
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 12-13\n"
       "Near Text: IF\n\tsyntax error\n"},
      {"LexerFailure", false, "Wait(1) $",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 19-19\n"
       "Near Text:  \n\tFailure(\"lexing: empty token\")\n"},
      {"EmptyCallGoesOn", true, "See(NearestEnemyOf()) Nope()",
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 31-31\n"
       "Near Text: )\n\tPlease explicitly use (Myself) instead of ()\n"
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 39-39\n"
       "Near Text: )\n\t[Nope] not found in TRIGGER.IDS\n"},
      {"UnknownSymbolGoesOn", false, "SetGlobalTimer(\"t\",\"GLOBAL\",NOPE) Nope()",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 44-44\n"
       "Near Text: )\n\t[SetGlobalTimer] argument [NOPE] not found in [GTIMES.IDS]\n"
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 51-51\n"
       "Near Text: )\n\t[Nope] not found in ACTION.IDS\n"},
      {"NotEnoughArguments", true, "Global(\"a\",\"GLOBAL\")",
       "\n[trigger list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 31-31\n"
       "Near Text: )\n\tNot enough arguments to [Global]\n"},
      {"TypeMismatch", false, "SetGlobal(1,\"GLOBAL\",1) Nope()",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 34-34\n"
       "Near Text: )\n\tType mismatch in \"Name\" argument of [SetGlobal].\n"
       "\tExpecting type \"string\".\n"},
      {"UnknownActionInAnOverride", false, "ActionOverride(Player1,Nope()) Zap()",
       "\n[action list near line 7, column 12 of x.d] PARSE WARNING at line 7 column 41-41\n"
       "Near Text: )\n\t[Nope] not found in ACTION.IDS\n"},
  };
}

class DialogueCheck : public ::testing::TestWithParam<check_case> {};

TEST_P(DialogueCheck, PrintsExactlyItsReports) {
  ids::script_game game = testing::make_script_game(false);
  const BafEnv env{.game = &game, .resolve = {}, .collect = {}};
  parsing::context_guard outer("x.d", nullptr);
  // The expected outputs hold this position both in the session name and in their columns, so it
  // has to agree with check_cases().
  parsing::current_parse_context().line = 7;
  parsing::current_parse_context().column = 12;
  const check_case& c = GetParam();
  const std::string text(c.text);
  ::testing::internal::CaptureStdout();
  const std::string back =
      c.triggers ? check_trigger_text(env, text) : check_action_text(env, text);
  // Compared as a whole, so an additional, missing or reordered report fails the test, which a
  // search for parts would not notice.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
  EXPECT_EQ(back, text);
  EXPECT_EQ(parsing::parse_context_depth(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Baf, DialogueCheck, ::testing::ValuesIn(check_cases()),
                         [](const auto& p) { return std::string(p.param.label); });

// One checker for many texts, as a dialogue compile uses it: a check that
// stopped half-way leaves nothing behind for the next one.
TEST(DialogueChecker, ReusedForEveryCasePrintsWhatFreshChecksPrint) {
  ids::script_game game = testing::make_script_game(false);
  const BafEnv env{.game = &game, .resolve = {}, .collect = {}};
  parsing::context_guard outer("x.d", nullptr);
  parsing::current_parse_context().line = 7;
  parsing::current_parse_context().column = 12;
  // One checker serves all cases, so whatever it keeps from one text is present when the next is
  // checked.
  text_checker checker(env);
  // In the second round the checker has seen every text before. Quiet ones must stay quiet, and
  // those with reports must print them all again.
  for (int round = 0; round < 2; ++round) {
    for (const check_case& c : check_cases()) {
      // The name is passed in here, while check_trigger_text and check_action_text make it from
      // the current session. It has to be spelled as they spell it, because the expected outputs
      // contain it.
      const std::string name =
          std::string(c.triggers ? "trigger" : "action") + " list near line 7, column 12 of x.d";
      ::testing::internal::CaptureStdout();
      checker.check(name, std::string(c.text), c.triggers);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.label;
      EXPECT_EQ(parsing::parse_context_depth(), 1u) << c.label;
    }
  }
}

// A checker skips a text it found quiet before; these are the cases where
// the same text must still be checked again.
class DialogueCheckerMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard is held in an optional so that the session can be opened here and stay open for
    // the whole test body. It is closed when the fixture is destroyed.
    outer_.emplace("x.d", nullptr);
    parsing::current_parse_context().line = 7;
    parsing::current_parse_context().column = 12;
  }
  // What `checker` prints for `text`.
  static std::string output_of(text_checker& checker, const std::string& text, bool triggers) {
    ::testing::internal::CaptureStdout();
    checker.check("list", text, triggers);
    return ::testing::internal::GetCapturedStdout();
  }
  ids::script_game game_ = testing::make_script_game(false);
  // Tests change this after they have made a checker from it, to see whether the checker follows.
  BafEnv env_{.game = &game_, .resolve = {}, .collect = {}};
  std::optional<parsing::context_guard> outer_;
};

// A text is remembered together with its kind. True() is quiet as a trigger, which must not
// silence it as an action. The second check as an action shows that a text with a report is not
// remembered as quiet, and the last that the failures in between did not spoil the trigger result.
TEST_F(DialogueCheckerMemory, AQuietTriggerTextIsStillAnUnknownAction) {
  text_checker checker(env_);
  EXPECT_EQ(output_of(checker, "True()", true), "");
  EXPECT_THAT(output_of(checker, "True()", false), HasSubstr("[True] not found in ACTION.IDS"));
  EXPECT_THAT(output_of(checker, "True()", false), HasSubstr("[True] not found in ACTION.IDS"));
  EXPECT_EQ(output_of(checker, "True()", true), "");
}

TEST_F(DialogueCheckerMemory, AnotherGameChecksTheTextAgain) {
  ids::script_game other =
      testing::make_script_game(false, {{"TRIGGER.IDS", "IDS V1.0\n0x0002 False()\n"}});
  text_checker checker(env_);
  EXPECT_EQ(output_of(checker, "True()", true), "");
  // The checker already exists at this point, so it has to look at the environment's current game
  // at each check. A result kept without regard to the game would print nothing here.
  env_.game = &other;
  EXPECT_THAT(output_of(checker, "True()", true), HasSubstr("[True] not found in TRIGGER.IDS"));
  env_.game = &game_;
  EXPECT_EQ(output_of(checker, "True()", true), "");
}

// Resolving a literal string or @N may collect or add strings, so such a
// text is resolved at every check.
TEST_F(DialogueCheckerMemory, TextsWithStringsAreResolvedEveryTime) {
  int collected = 0, resolved = 0;
  env_.collect = [&](const tlk::string_pair&) { ++collected; };
  // Always finds an answer, so the checks print nothing. Quiet texts are the ones that could be
  // skipped, which makes the counts below meaningful.
  env_.resolve = [&](const lang::tlk_string&) -> std::optional<std::int32_t> {
    ++resolved;
    return 5;
  };
  text_checker checker(env_);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(output_of(checker, "DisplayString(Myself,~Hi~)", false), "");
    EXPECT_EQ(output_of(checker, "DisplayString(Myself,@3)", false), "");
  }
  // Two rounds of two texts make four requests to the resolver. The collector is called for the
  // literal alone, once in each round.
  EXPECT_EQ(collected, 2);
  EXPECT_EQ(resolved, 4);
}

}  // namespace
}  // namespace tavik::bafparser
