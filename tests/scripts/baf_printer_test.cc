// The BAF printer: entry choice by strings, the concatenated variables,
// object texts in both layouts, OR indentation, ActionOverride and the
// resource-name comments.
#include "scripts/baf_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/failure.h"
#include "scripts/bcs.h"
#include "support/script_builder.h"

namespace tavik::bcs {
namespace {

using ::testing::HasSubstr;

// The defaults leave unused arguments at zero or empty, which matters because the strings that are
// set influence which IDS entry is printed.
Trigger trigger(std::int32_t id, std::int32_t int1 = 0, std::string s1 = "", std::string s2 = "") {
  Trigger t;
  t.id = id;
  t.int1 = int1;
  t.string1 = std::move(s1);
  t.string2 = std::move(s2);
  return t;
}

Action action(std::int32_t id) {
  Action a;
  a.id = id;
  return a;
}

// The first identifier is the innermost: {1, 17} prints as LastAttackerOf(Myself).
ObjectSpec identifiers(std::array<std::int32_t, 5> ids) {
  ObjectSpec o;
  o.identifiers = ids;
  return o;
}

std::string print(ids::script_game& g, const Script& s) {
  std::string out;
  print_baf(g, out, s);
  return out;
}

// The single block has no responses, so the expected texts go straight from THEN to END.
std::string print_triggers(ids::script_game& g, std::vector<Trigger> triggers) {
  Script s(1);
  s[0].triggers = std::move(triggers);
  return print(g, s);
}

// Wraps the action in one block and cuts the fixed text around it away, leaving the instruction
// and its trailing comment, if it has one. The head is checked first, so a changed layout is
// reported as such.
std::string print_action(ids::script_game& g, const Action& a) {
  Script s(1);
  s[0].responses.push_back({100, {a}});
  const std::string out = print(g, s);
  const std::string head = "IF\nTHEN\n  RESPONSE #100\n    ";
  EXPECT_EQ(out.substr(0, head.size()), head);
  return out.substr(head.size(), out.size() - head.size() - std::string("\nEND\n\n").size());
}

constexpr std::int32_t kTrue = 1, kGlobal = 0x4017, kOr = 0x4089, kSee = 0x400A, kDead = 0x400F,
                       kHasItem = 0x4061, kClass = 0x4039, kStateCheck = 0x4046;

TEST(BafPrint, BlockLayoutAndOrIndentation) {
  ids::script_game g = testing::make_script_game(false);
  Trigger negated = trigger(kTrue);
  negated.negated = true;
  Script s(1);
  // OR(2) indents the next two triggers, and a negated one counts like the others. The fourth
  // trigger is back at the normal depth.
  s[0].triggers = {trigger(kOr, 2), trigger(kTrue), negated, trigger(kTrue)};
  s[0].responses = {{80, {action(111)}}, {20, {action(0), action(10)}}};
  EXPECT_EQ(
      print(g, s),
      "IF\n  OR(2)\n    True()\n    !True()\n  True()\nTHEN\n  RESPONSE #80\n    DestroySelf()\n"
      "  RESPONSE #20\n    NoAction()\n    Enemy()\nEND\n\n");
  EXPECT_EQ(print(g, {}), "");
}

TEST(BafPrint, ConcatenatedVariablesSplitAfterSixCharacters) {
  ids::script_game g = testing::make_script_game(false);
  // The stored text holds the area first and the name after it, but the name is printed first.
  // "GLOBALfoo" splits into "GLOBAL" and "foo"; "AR" is shorter than six characters, so it is all
  // area and the name is empty.
  EXPECT_EQ(print_triggers(g, {trigger(kGlobal, 3, "GLOBALfoo"), trigger(kGlobal, -1, "AR")}),
            "IF\n  Global(\"foo\",\"GLOBAL\",3)\n  Global(\"\",\"AR\",-1)\nTHEN\nEND\n\n");
  Action a = action(30);
  a.string1 = "LOCALSx";
  a.int1 = 0;
  EXPECT_EQ(print_action(g, a), "SetGlobal(\"x\",\"LOCALS\",0)");
  a = action(115);
  a.string1 = "MYAREAtimer";
  // The time has a symbol in this game's tables, so 300 is printed as ONE_TURN.
  a.int1 = 300;
  EXPECT_EQ(print_action(g, a), "SetGlobalTimer(\"timer\",\"MYAREA\",ONE_TURN)");
}

TEST(BafPrint, EntryIsChosenByTheStringsItUses) {
  // Several lines share one id here, so the strings of the trigger have to decide between them.
  ids::script_game g = testing::make_script_game(
      false, {{"TRIGGER.IDS",
               "V\n0x50 NoStrings(I:X*)\n0x50 OneString(S:Name*)\n"
               "0x51 Two(S:A*,S:B*)\n0x51 One(S:A*)\n0x52 A()\n0x52 B()\n"}});
  EXPECT_EQ(print_triggers(g, {trigger(0x50, 4)}), "IF\n  NoStrings(4)\nTHEN\nEND\n\n");
  EXPECT_EQ(print_triggers(g, {trigger(0x50, 4, "x")}), "IF\n  OneString(\"x\")\nTHEN\nEND\n\n");
  // Two is listed first but would use a second string that is empty, so One is chosen.
  EXPECT_EQ(print_triggers(g, {trigger(0x51, 0, "a")}), "IF\n  One(\"a\")\nTHEN\nEND\n\n");
  // A second string does not change the choice: One is still printed, and "b" does not appear in
  // the text.
  EXPECT_EQ(print_triggers(g, {trigger(0x51, 0, "a", "b")}), "IF\n  One(\"a\")\nTHEN\nEND\n\n");
  // Nothing fits: the last line of the file.
  EXPECT_EQ(print_triggers(g, {trigger(0x52, 0, "a")}), "IF\n  B()\nTHEN\nEND\n\n");
}

// One object and the text expected for it between the parentheses of See(...). The extended flag
// selects the object layout of the script game.
struct object_case {
  const char* label;
  bool extended;
  ObjectSpec object;
  const char* text;
};

// Takes the object by value and returns the changed copy, so calls can be nested to set several
// fields within one expression.
ObjectSpec with(ObjectSpec o, std::int32_t ObjectSpec::*field, std::int32_t v) {
  o.*field = v;
  return o;
}

class BafPrintObjects : public ::testing::TestWithParam<object_case> {};

TEST_P(BafPrintObjects, PrintsTheObjectText) {
  const object_case& c = GetParam();
  ids::script_game g = testing::make_script_game(c.extended);
  Trigger t = trigger(kSee);
  t.object = c.object;
  const std::string out = print_triggers(g, {t});
  EXPECT_EQ(out, std::string("IF\n  See(") + c.text + ")\nTHEN\nEND\n\n") << c.label;
}

// Zero fields before the last one set are printed and those after it are dropped: ea 255 with
// class 1 gives [ENEMY.0.0.MAGE]. The extended layout puts subrace before class, which moves MAGE
// from fourth to fifth place. A value without a symbol stays a number, like 77.
INSTANTIATE_TEST_SUITE_P(
    Cases, BafPrintObjects,
    ::testing::Values(
        object_case{"name", false, identifiers({1, 0, 0, 0, 0}), "Myself"},
        object_case{"nested", false, identifiers({1, 17, 0, 0, 0}), "LastAttackerOf(Myself)"},
        object_case{"deep", false, identifiers({1, 17, 19, 2, 0}),
                    "LeaderOf(LastTalkedToBy(LastAttackerOf(Myself)))"},
        object_case{"function of specifiers", false,
                    with(identifiers({34, 0, 0, 0, 0}), &ObjectSpec::ea, 2),
                    "NearestEnemyOf([PC])"},
        object_case{"specifiers", false,
                    with(with(ObjectSpec(), &ObjectSpec::ea, 255), &ObjectSpec::klass, 1),
                    "[ENEMY.0.0.MAGE]"},
        object_case{"anyone", false, ObjectSpec(), "[ANYONE]"},
        object_case{"unknown values", false, with(ObjectSpec(), &ObjectSpec::general, 77),
                    "[0.77]"},
        object_case{"extended", true,
                    with(with(ObjectSpec(), &ObjectSpec::subrace, 3), &ObjectSpec::klass, 1),
                    "[0.0.0.DROW.MAGE]"},
        object_case{"extended alignment", true, with(ObjectSpec(), &ObjectSpec::alignment, 0x22),
                    "[0.0.0.0.0.0.0.NEUTRAL]"},
        object_case{"subrace is not printed normally", false,
                    with(with(ObjectSpec(), &ObjectSpec::subrace, 3), &ObjectSpec::race, 2),
                    "[0.0.ELF]"}));

TEST(BafPrint, NamedObjectsPrintOnlyTheirNameAndGetACreatureComment) {
  // The creature's name is string 7, the eighth text in the list. Its line break is removed in the
  // comment, so "~Imoen~\r\n [IM01]" becomes "~Imoen~ [IM01]".
  ids::script_game g =
      testing::make_script_game(false, {{"IMOEN.CRE", testing::named_resource(16, 12, 7)}},
                                {"", "", "", "", "", "", "", "~Imoen~\r\n [IM01]"});
  Trigger t = trigger(kSee);
  // The identifier would print as Myself on its own; the name set below replaces it in the output.
  t.object = identifiers({1, 0, 0, 0, 0});
  t.object.name = "Imoen";
  EXPECT_EQ(print_triggers(g, {t}), "IF\n  See(\"Imoen\")  // ~Imoen~ [IM01]\nTHEN\nEND\n\n");
}

TEST(BafPrint, ResourceCommentsFallBackToTheName) {
  // The arguments are the file size, the offset of the string number and the number itself. Four
  // bytes at offset 12 need a size of 16, so the 15-byte SHORT.CRE is too short and falls back
  // like a file that does not exist. BLESS.SPL just fits: 8 + 4 = 12.
  ids::script_game g =
      testing::make_script_game(false, {{"SHORT.CRE", testing::named_resource(15, 12, 7)},
                                        {"SWORD.ITM", testing::named_resource(16, 12, 5)},
                                        {"BLESS.SPL", testing::named_resource(12, 8, 6)}});
  EXPECT_EQ(print_triggers(g, {trigger(kDead, 0, "short"), trigger(kDead, 0, "gone")}),
            "IF\n  Dead(\"short\")  // short\n  Dead(\"gone\")  // gone\nTHEN\nEND\n\n");
  // The name is in lower case and still finds SWORD.ITM, whose string number 5 gives the comment.
  Trigger has = trigger(kHasItem, 0, "sword");
  has.object = identifiers({1, 0, 0, 0, 0});
  EXPECT_EQ(print_triggers(g, {has}),
            "IF\n  HasItem(\"sword\",Myself)  // ~String 5~\nTHEN\nEND\n\n");
  Action spell = action(31);
  spell.string1 = "BLESS";
  spell.object2 = identifiers({1, 0, 0, 0, 0});
  EXPECT_EQ(print_action(g, spell), "SpellRES(\"BLESS\",Myself)  // ~String 6~");
  Action item = action(82);
  item.string1 = "nothing";
  item.int1 = 1;
  EXPECT_EQ(print_action(g, item), "CreateItem(\"nothing\",1,0,0)  // nothing");
}

TEST(BafPrint, DisplayStringCommentIsOneLine) {
  // A line break inside the text would carry the rest of the comment onto a new line of script, so
  // both breaks are dropped and "a" and "b" join. The action's int1 is left at 0, which selects
  // the first string.
  ids::script_game g = testing::make_script_game(false, {}, {"~a\r\n\r\nb~", "~c~"});
  Action a = action(86);
  a.object2 = identifiers({1, 0, 0, 0, 0});
  EXPECT_EQ(print_action(g, a), "DisplayString(Myself,0)  // ~ab~");
}

TEST(BafPrint, ActionOverrideAndArgumentKinds) {
  ids::script_game g = testing::make_script_game(false);
  Action a = action(7);
  // A non-empty actor wraps the whole action in ActionOverride. The resource comment still comes
  // after the outer closing parenthesis.
  a.actor = identifiers({21, 0, 0, 0, 0});
  a.string1 = "ogre";
  a.point = {-10, 20};
  a.int1 = -4;
  EXPECT_EQ(print_action(g, a),
            "ActionOverride(Player1,CreateCreature(\"ogre\",[-10.20],-4))  // ogre");
  // The object is left empty and must still fill its argument, so it prints as [ANYONE].
  Action b = action(113);
  b.int1 = 255;
  EXPECT_EQ(print_action(g, b), "ChangeEnemyAlly([ANYONE],ENEMY)");
  // The top bit makes this value negative as a 32-bit integer, yet it must still match its symbol
  // in the IDS file.
  Trigger st = trigger(kStateCheck, static_cast<std::int32_t>(0x80000000));
  st.object = identifiers({1, 0, 0, 0, 0});
  // No class has the number 99 in this game's tables, so the number itself is printed.
  Trigger cl = trigger(kClass, 99);
  cl.object = identifiers({1, 0, 0, 0, 0});
  EXPECT_EQ(print_triggers(g, {st, cl}),
            "IF\n  StateCheck(Myself,STATE_REALLY_DEAD)\n  Class(Myself,99)\nTHEN\nEND\n\n");
}

TEST(BafPrint, UnknownInstructionsAndMissingValuesFail) {
  // Three asks for three objects, one more than an action can supply after its actor, so printing
  // fails at the third.
  ids::script_game g =
      testing::make_script_game(false, {{"ACTION.IDS", "V\n1 Three(O:A*,O:B*,O:C*)\n2 Fine()\n"}});
  EXPECT_THROW(print_triggers(g, {trigger(0x7777)}), Failure);
  Script s(1);
  s[0].responses.push_back({1, {action(2), action(1)}});
  std::string out;
  // Calls print_baf directly because print() would lose its string when the exception passes
  // through. The output is appended as it is made, so the text up to the missing argument stays in
  // out.
  EXPECT_THROW(print_baf(g, out, s), Failure);
  EXPECT_EQ(out, "IF\nTHEN\n  RESPONSE #1\n    Fine()\n    Three([ANYONE],[ANYONE],");
}

}  // namespace
}  // namespace tavik::bcs
