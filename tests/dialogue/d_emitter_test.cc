// The D emitter: the text of a dialogue under every comment setting, the
// weight banner, origins, string forms and the coupled TRA numbering.
#include "dialogue/d_emitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/backup.h"
#include "core/failure.h"
#include "core/var.h"
#include "resources/tlk.h"
#include "support/dlg_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;

// An empty sound means that the string has none, and the brackets are then left out.
struct entry {
  std::string text, sound;
};

// Display texts as the string table shows them, from two small tables.
d_emitter::string_lookup lookup(std::vector<entry> male,
                                std::optional<std::vector<entry>> female = std::nullopt) {
  const auto show = [](const std::vector<entry>& table, std::int32_t n) {
    // The negative test comes first because the cast would turn -1 into a huge index. Numbers
    // outside the table give a marker text instead of a failure.
    if (n < 0 || static_cast<std::size_t>(n) >= table.size())
      return "<Invalid Strref " + std::to_string(n) + ">";
    const entry& e = table[static_cast<std::size_t>(n)];
    return "~" + e.text + "~" + (e.sound.empty() ? "" : " [" + e.sound + "]");
  };
  // Captures by value: the returned function outlives this call and needs its own copies of both
  // tables. An empty female text stands for "no female table".
  return [=](std::int32_t n, std::string& display, std::string& fem) {
    display = show(male, n);
    fem = female ? show(*female, n) : "";
  };
}

// Strings 1 and 3 are equal on purpose, which lets tests tell a string's number from its text.
const d_emitter::string_lookup kStrings =
    lookup({{"Zero", ""}, {"Hello", "HELLO1"}, {"Bye", ""}, {"Hello", "HELLO1"}, {"Note", ""}});

class DEmitter : public ::testing::Test {
 protected:
  // The from table, the settings and the translation numbers are global. They are reset before a
  // test, in case something else in the process used them, and again after it.
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    var::clear_variables();
  }
  static void reset() {
    dlg::from_table().clear();
    dlg::settings() = {};
    d_emitter::translations() = {};
  }
};

// The null pointer means that no TRA text is wanted, so strings appear by their table number, as
// in "#1".
std::string d_text(const dlg::dlg& d, const d_emitter::string_lookup& strings = kStrings) {
  std::string out;
  d_emitter::emit_d_text(d, strings, out, nullptr);
  return out;
}

// With a TRA output the D text refers to entries such as "@1" and their texts go to the second
// string. The two must come from one call, because the numbers are handed out while the D text is
// written.
std::pair<std::string, std::string> d_and_tra(const dlg::dlg& d,
                                              const d_emitter::string_lookup& strings = kStrings) {
  std::string out, tra;
  d_emitter::emit_d_text(d, strings, out, &tra);
  return {out, tra};
}

// Loads the saved image of `d`, as the driver does, so that the from table
// holds its targets.
dlg::dlg through_file(dlg::dlg d) {
  // Building a dialogue in memory does not fill the from table; loading its image does. Tests that
  // expect origins after "// from:" therefore go through here. Standard output is captured to keep
  // messages of the load out of the test's output.
  const std::string image = dlg::marshal_dlg(d);
  ::testing::internal::CaptureStdout();
  dlg::dlg back = dlg::load_dlg(d.name, image);
  ::testing::internal::GetCapturedStdout();
  return back;
}

// State 0 has a reply to state 1 of the same dialogue and a journal entry leading to another one.
// State 1 goes back to 0, and its empty transition is an exit. The last argument is the dialogue's
// flags.
dlg::dlg sample() {
  return dialogue(
      "SAMPLE",
      {{.say = 1,
        .transitions = {{.next = dlg::absolute{"SAMPLE", 1},
                         .reply = 2,
                         .trigger = "Global(\"x\",\"GLOBAL\",0) True()",
                         .action = "SetGlobal(\"x\",\"GLOBAL\",1) Wait(1)"},
                        {.next = dlg::absolute{"OTHER", 5}, .journal = 4, .flags = 256}},
        .trigger = "NumTimesTalkedTo(0)"},
       {.say = 2, .transitions = {{.next = dlg::absolute{"SAMPLE", 0}}, {}}}},
      1);
}

TEST_F(DEmitter, PrintsTheWholeDialogue) {
  // "from: 1.0" names state 1, transition 0, the one transition that targets state 0. Targets
  // inside the dialogue print as GOTO, others as EXTERN with the dialogue's name. Blanks between
  // two calls of a script become a line break, as in "Global(...) True()".
  EXPECT_EQ(d_text(through_file(sample())),
            "BEGIN ~SAMPLE~ 1 // non-zero flags may indicate non-pausing dialogue\n"
            "\n"
            "IF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from: 1.0\n"
            "  SAY #1 /* ~Hello~ [HELLO1] */\n"
            "  IF ~Global(\"x\",\"GLOBAL\",0)\nTrue()~ THEN REPLY #2 /* ~Bye~ */ DO "
            "~SetGlobal(\"x\",\"GLOBAL\",1)\nWait(1)~ GOTO 1\n"
            "  IF ~~ THEN JOURNAL #4 /* ~Note~ */ FLAGS 256 EXTERN ~OTHER~ 5\n"
            "END\n"
            "\n"
            "IF ~~ THEN BEGIN 1 // from: 0.0\n"
            "  SAY #2 /* ~Bye~ */\n"
            "  IF ~~ THEN GOTO 0\n"
            "  IF ~~ THEN EXIT\n"
            "END\n");
}

// Only a damaged file holds a negative state; the label must still read
// back, which a bare "-5" does not.
TEST_F(DEmitter, NegativeTargetsAreQuotedLabels) {
  // The second target is the smallest 32-bit value. Its magnitude does not fit a signed 32-bit
  // integer, so code that printed a minus sign and then the negated number would overflow.
  const dlg::dlg d =
      dialogue("NEG", {{.say = 1,
                        .transitions = {{.next = dlg::absolute{"NEG", -5}},
                                        {.next = dlg::absolute{"OTHER", -2147483647 - 1}}}}});
  const std::string text = d_text(d);
  EXPECT_THAT(text, HasSubstr("  IF ~~ THEN GOTO ~-5~\n"));
  EXPECT_THAT(text, HasSubstr("  IF ~~ THEN EXTERN ~OTHER~ ~-2147483648~\n"));
}

TEST_F(DEmitter, EmptyDialogueIsOnlyItsBeginLine) {
  // Flags of 0 are left out of the BEGIN line. The 3 below is printed even without comments,
  // because it is part of the dialogue and not a remark.
  EXPECT_EQ(d_text(dialogue("EMPTY", {})), "BEGIN ~EMPTY~\n");
  dlg::settings().emit_comments = false;
  EXPECT_EQ(d_text(dialogue("EMPTY", {}, 3)), "BEGIN ~EMPTY~ 3\n");
}

TEST_F(DEmitter, NoCommentsLeavesOnlyTheDText) {
  dlg::settings().emit_comments = false;
  dlg::dlg d = through_file(sample());
  // The states are changed after the load to get weights 1, 0, 0: state 0 is then tested after
  // both later states. With comments on, that would add the banner and a "Triggers after" remark.
  d.states[1]->state_trigger = "B()";
  d.states[1]->weight = 0;
  d.states[0]->weight = 1;
  d.states.push_back(dlg::make_state(dlg::strref{0}, "2", {}));
  d.states[2]->state_trigger = "C()";
  d.states[2]->weight = 0;
  const std::string text = d_text(d);
  EXPECT_THAT(text, ::testing::StartsWith("BEGIN ~SAMPLE~ 1\n\nIF WEIGHT #1 ~NumTimesTalkedTo(0)~ "
                                          "THEN BEGIN 0\n  SAY #1\n"));
  // The WEIGHT itself stays without comments, since dropping it would change the order in which
  // triggers are tested.
  EXPECT_THAT(text, HasSubstr("\nIF WEIGHT #0 ~B()~ THEN BEGIN 1\n"));
  EXPECT_THAT(text, HasSubstr(" THEN REPLY #2 DO "));
  for (const char* absent : {"//", "/*"})
    EXPECT_THAT(text, ::testing::Not(HasSubstr(absent)));
}

TEST_F(DEmitter, NonTrivialWeightsGetTheBannerAndWeightLines) {
  // State 1 has weight 1 and state 2 has weight 0, so 2 is tested first and is listed at state 1.
  // State 3 also has weight 0 but no trigger: it is neither listed nor given a WEIGHT of its own.
  dlg::dlg d = dialogue("W", {{.trigger = "A()", .weight = 0},
                              {.trigger = "B()", .weight = 1},
                              {.trigger = "C()", .weight = 0},
                              {.weight = 0}});
  dlg::settings().emit_from_comments = false;
  const std::string bar(50, '/');
  EXPECT_EQ(d_text(d), "BEGIN ~W~\n" + bar +
                           "\n// WARNING: this file contains non-trivial WEIGHTs\n" + bar +
                           "\n"
                           "\nIF WEIGHT #0 ~A()~ THEN BEGIN 0\n  SAY #0 /* ~Zero~ */\nEND\n"
                           "\nIF WEIGHT #1 /* Triggers after states #: 2 even though they appear "
                           "after this state */\n~B()~ THEN BEGIN 1\n  SAY #0 /* ~Zero~ */\nEND\n"
                           "\nIF WEIGHT #0 ~C()~ THEN BEGIN 2\n  SAY #0 /* ~Zero~ */\nEND\n"
                           "\nIF ~~ THEN BEGIN 3\n  SAY #0 /* ~Zero~ */\nEND\n");
}

// The "Triggers after states" lists of a dialogue with pseudo-random
// weights, against a plain scan of the later states.
TEST_F(DEmitter, LaterTriggerListsMatchAPlainScan) {
  dlg::settings().emit_from_comments = false;
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    // The generator below would stay at 0 for ever if it started there. An odd multiplier modulo
    // 2^32 cannot turn the seeds 1 to 5 into 0.
    std::uint32_t x = seed * 2654435761u;
    // A small xorshift generator written out here gives the same weights on every platform, so a
    // failing seed from the trace can be run again.
    const auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    std::vector<state_spec> specs(150);
    // About a quarter of the states get no trigger and a fifth no weight. With 40 possible weights
    // for 150 states, many are equal, which tests that ties are left out.
    for (auto& s : specs) {
      if (next() % 4 != 0)
        s.trigger = "T()";
      if (next() % 5 != 0)
        s.weight = static_cast<std::int32_t>(next() % 40);
    }
    const dlg::dlg d = dialogue("R", specs);
    std::string expected;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (specs[i].trigger.empty() || !specs[i].weight)
        continue;
      std::string list;
      // A later state is listed when it has a trigger and a strictly smaller weight. This scan
      // takes quadratic time, which is fine for 150 states.
      for (std::size_t k = i + 1; k < specs.size(); ++k)
        if (!specs[k].trigger.empty() && specs[k].weight && *specs[k].weight < *specs[i].weight)
          list += " " + std::to_string(k);
      if (!list.empty())
        expected += std::to_string(i) + ":" + list + "\n";
    }
    std::string found;
    const std::string text = d_text(d);
    const std::string marker = "/* Triggers after states #:";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
      // The state's number stands after the list, so the parser goes on from the end of the list
      // to "THEN BEGIN ", whose 11 characters it skips. Weights 0, 1, 0 would give "1: 2", the
      // same form as the expected text.
      const std::size_t end = text.find(" even though", at);
      const std::size_t state = text.find("THEN BEGIN ", end) + 11;
      found += text.substr(state, text.find('\n', state) - state) + ":" +
               text.substr(at + marker.size(), end - at - marker.size()) + "\n";
    }
    // Guards against an empty comparison: if the weights gave no list at all, two empty strings
    // would match and prove nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
  }
}

// One late state tested first makes every earlier state list it, found
// without a scan of the later states for each state (a dialogue this size
// would take minutes); and a hostile dialogue can ask for only so much.
TEST_F(DEmitter, LaterTriggerListsOfHugeDialogues) {
  dlg::settings().emit_from_comments = false;
  std::vector<state_spec> specs(60000);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i].trigger = "T()";
    // Weights rise with the state number, so among these states no list is needed. Only the last
    // one, set to 0 below, comes before the others, and the lists hold 59999 entries in total.
    specs[i].weight = static_cast<std::int32_t>(i + 1);
  }
  specs.back().weight = 0;
  const std::string text = d_text(dialogue("HUGE", specs));
  EXPECT_THAT(text, HasSubstr("\nIF WEIGHT #1 /* Triggers after states #: 59999 even though they "
                              "appear after this state */\n~T()~ THEN BEGIN 0\n"));
  // The last state has no later state to list, so its line carries the WEIGHT without a remark.
  EXPECT_THAT(text, HasSubstr("\nIF WEIGHT #0 ~T()~ THEN BEGIN 59999\n"));
}

TEST_F(DEmitter, LaterTriggerListsHaveABound) {
  dlg::settings().emit_from_comments = false;
  // Weights fall from 1500 to 1, so a state lists all those after it: 1499 + 1498 + ... + 1 = 1500
  // * 1499 / 2.
  std::vector<state_spec> falling(1500);  // 1,124,250 entries, over the bound
  for (std::size_t i = 0; i < falling.size(); ++i) {
    falling[i].trigger = "T()";
    falling[i].weight = static_cast<std::int32_t>(falling.size() - i);
  }
  std::string out;
  ::testing::internal::CaptureStdout();
  // The failure is both printed and thrown, so a caller sees an exception and the user sees the
  // reason.
  EXPECT_THROW(d_emitter::emit_d_text(dialogue("FALL", falling), kStrings, out, nullptr), Failure);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("Failure(\"emit_d: too many states whose triggers are tested out of "
                        "order\")\n"));
}

TEST_F(DEmitter, WeightsInStateOrderAreTrivial) {
  // Gaps in the weights do not matter, just their order: 0, 7, 9 already tests the states in the
  // order of the file.
  dlg::dlg d = dialogue(
      "T", {{.trigger = "A()", .weight = 0}, {.weight = 7}, {.trigger = "C()", .weight = 9}});
  EXPECT_THAT(d_text(d), ::testing::Not(HasSubstr("WEIGHT")));
}

struct form_case {
  std::string label;
  bool comments, text;
  std::optional<std::vector<entry>> female;
  std::string say;  // what follows "SAY "
};

TEST_F(DEmitter, StringFormsFollowTheCommentSettings) {
  const std::vector<entry> male = {{"Hi", ""}, {"Man", "M1"}};
  const std::vector<entry> same = male;
  // String 1 differs from the male table in text and has no sound, so its expected form ends with
  // "~Woman~" and no brackets.
  const std::vector<entry> other = {{"Hi", ""}, {"Woman", ""}};
  // The text setting decides whether the number or the text is the real operand; the comments
  // setting decides whether the other one follows as a remark. A female text is part of the text
  // form, so it survives without comments.
  const std::vector<form_case> cases = {
      {"CommentsNumber", true, false, std::nullopt, "#1 /* ~Man~ [M1] */"},
      {"CommentsText", true, true, std::nullopt, "~Man~ [M1] /* #1 */"},
      {"Text", false, true, std::nullopt, "~Man~ [M1]"},
      {"Number", false, false, std::nullopt, "#1"},
      {"FemaleDiffers", true, false, other, "#1 /* ~Man~ [M1] ~Woman~ */"},
      {"FemaleSameIsOnce", true, false, same, "#1 /* ~Man~ [M1] */"},
      {"FemaleTextOnly", false, true, other, "~Man~ [M1] ~Woman~"},
  };
  // The three settings are assigned again in each round, so the cases do not depend on their
  // order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dlg::settings().emit_comments = c.comments;
    dlg::settings().emit_text = c.text;
    dlg::settings().emit_from_comments = false;
    const dlg::dlg d = dialogue("F", {{.say = 1}});
    EXPECT_THAT(d_text(d, lookup(male, c.female)), HasSubstr("\n  SAY " + c.say + "\n"));
  }
}

TEST_F(DEmitter, InvalidStringNumbersShowAsInvalid) {
  // The table ends at 4. The number 99 is still printed as the operand, so the reference is not
  // lost, and the marker appears just in the remark.
  const dlg::dlg d = dialogue("I", {{.say = 99}});
  EXPECT_THAT(d_text(d), HasSubstr("SAY #99 /* <Invalid Strref 99> */\n"));
}

TEST_F(DEmitter, ScriptTextsAreNormalizedWithVariables) {
  var::set_variable("n", "3");
  // Variables are replaced, CR LF becomes LF, and blanks at the start of a line go: "X()\r\n
  // Y()\r\n" prints as "X()\nY()\n". The final line break is kept.
  const dlg::dlg d =
      dialogue("V", {{.transitions = {{.trigger = "G(%n%)\r\nH()", .action = "A(%n%)"}},
                      .trigger = "X()\r\n  Y()\r\n"}});
  const std::string text = d_text(d);
  EXPECT_THAT(text, HasSubstr("IF ~X()\nY()\n~ THEN BEGIN 0"));
  EXPECT_THAT(text, HasSubstr("  IF ~G(3)\nH()~ THEN DO ~A(3)~ EXIT\n"));
}

TEST_F(DEmitter, OriginsListTheMostRecentFirstAndRepeatPerLoad) {
  // Loading A adds the origins 0.0 and 0.1, B adds B:1.0, and the second load of A adds its two
  // again. Read backwards this is 0.1 0.0 B:1.0 0.1 0.0. Origins within the dialogue itself carry
  // no name.
  dlg::dlg a = dialogue(
      "A", {{.transitions = {{.next = dlg::absolute{"A", 0}}, {.next = dlg::absolute{"A", 0}}}}});
  dlg::dlg b = dialogue("B", {{}, {.transitions = {{.next = dlg::absolute{"A", 0}}}}});
  through_file(a);
  through_file(b);
  const dlg::dlg a2 = through_file(a);
  EXPECT_THAT(d_text(a2), HasSubstr("THEN BEGIN 0 // from: 0.1 0.0 B:1.0 0.1 0.0\n"));
}

TEST_F(DEmitter, TranslationsShareOneNumberPerText) {
  // Strings 1 and 3 show the same text: one TRA entry, with the female text
  // of the first.
  const auto strings =
      lookup({{"Zero", ""}, {"Hello", "HELLO1"}, {"Bye", ""}, {"Hello", "HELLO1"}},
             std::vector<entry>{{"Zero", ""}, {"Hi", ""}, {"Bye", ""}, {"Ho", ""}});
  dlg::settings().emit_from_comments = false;
  const dlg::dlg d =
      dialogue("TR", {{.say = 1, .transitions = {{.reply = 2}}}, {.say = 3, .transitions = {{}}}});
  const auto [text, tra] = d_and_tra(d, strings);
  // String 3 adds no entry, because its displayed male text matches that of string 1. Its own
  // female text "Ho" therefore appears nowhere. The original numbers remain visible as #1 and #3
  // in the remarks of the D text.
  EXPECT_EQ(tra,
            "// TR translation file\n"
            "@1   = ~Hello~ [HELLO1] ~Hi~\n"
            "@2   = ~Bye~\n");
  EXPECT_THAT(text, HasSubstr("  SAY @1 /* ~Hello~ [HELLO1] #1 */\n"
                              "  IF ~~ THEN REPLY @2 /* ~Bye~ #2 */ EXIT\n"));
  EXPECT_THAT(text, HasSubstr("  SAY @1 /* ~Hello~ [HELLO1] #3 */\n"));
}

TEST_F(DEmitter, TranslationNumbersContinueAcrossDialogues) {
  dlg::settings().emit_transref = true;
  // The counter holds the last number used, so the next new text gets 999.
  d_emitter::translations().counter = 998;
  const auto [t1, tra1] = d_and_tra(dialogue("ONE", {{.say = 1}, {.say = 2}}));
  dlg::settings().emit_comments = false;
  const auto [t2, tra2] = d_and_tra(dialogue("TWO", {{.say = 2}, {.say = 4}}));
  // Numbers are padded to three columns, and a fourth digit simply widens the entry.
  EXPECT_EQ(tra1,
            "// ONE translation file\n"
            "@999 = #1 /* ~Hello~ [HELLO1] */\n"
            "@1000 = #2 /* ~Bye~ */\n");
  // String 2 already has @1000 from the first dialogue and is not written again; just string 4 is
  // new. The header line is a comment and goes with them, but the text behind "#4" stays.
  EXPECT_EQ(tra2, "@1001 = #4 /* ~Note~ */\n");
  EXPECT_THAT(t2, HasSubstr("SAY @1000\n"));
  EXPECT_THAT(t2, HasSubstr("SAY @1001\n"));
}

struct failure_case {
  std::string label;
  // Damages one part of a fresh sample, so a case cannot affect the next one.
  std::function<void(dlg::dlg&)> spoil;
  std::string messages;
};

TEST_F(DEmitter, UnprintableStatesReportTransitionAndState) {
  // A bad SAY text is reported once, for its state. A failure inside a transition is reported for
  // the transition and again for the state around it, in that order. The expected numbers are
  // positions in the lists, so they must follow the index that the case changes.
  const std::vector<failure_case> cases = {
      {"LiteralSay", [](dlg::dlg& d) { d.states[1]->say_text = dlg::local_string{}; },
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: lse\")\n"},
      {"TraReply", [](dlg::dlg& d) { d.states[1]->transitions[1]->reply_text = dlg::tra_ref{2}; },
       "ERROR: problem emitting trans 1: Failure(\"emit_d:ts: ts\")\n"
       "ERROR: problem emitting state 1: Failure(\"emit_d:ts: ts\")\n"},
      {"Symbolic",
       [](dlg::dlg& d) {
         // The emitter prints resolved targets; a symbolic label still waiting to be resolved has
         // no state number to print.
         d.states[0]->transitions[0]->next = dlg::symbolic{"X", "l"};
       },
       "ERROR: problem emitting trans 0: Failure(\"emit_d : symbolic next\")\n"
       "ERROR: problem emitting state 0: Failure(\"emit_d : symbolic next\")\n"},
      {"CopyTrans",
       [](dlg::dlg& d) {
         d.states[0]->transitions[1]->next = dlg::copy_trans{"X", "l"};
       },
       "ERROR: problem emitting trans 1: Failure(\"emit_d : unresolved COPY_TRANS\")\n"
       "ERROR: problem emitting state 0: Failure(\"emit_d : unresolved COPY_TRANS\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dlg::dlg d = sample();
    c.spoil(d);
    std::string out;
    ::testing::internal::CaptureStdout();
    // The failure passes on to the caller after the messages have been printed.
    EXPECT_THROW(d_emitter::emit_d_text(d, kStrings, out, nullptr), Failure);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.messages);
    EXPECT_THAT(out, ::testing::StartsWith("BEGIN ~SAMPLE~")) << "text up to the failure stays";
  }
}

TEST_F(DEmitter, EmitDWritesBothFilesAndClosesThem) {
  temp_dir dir;
  dir.write("S.D", "old d");
  dir.write("S.TRA", "old tra");
  // This dialogue is not loaded from an image, so the from table is empty and "// from:" ends
  // without origins.
  const dlg::dlg d = dialogue("S", {{.say = 1}});
  ::testing::internal::CaptureStdout();
  {
    auto d_out = util::open_for_writing(dir.file("S.D"), false);
    auto tra_out = util::open_for_writing(dir.file("S.TRA"), false);
    d_out->write("// header\n");
    // The path argument serves the message alone: the bytes go to the two writers, opened
    // elsewhere. emit_d() also closes them. Without that, leaving the block would abandon both and
    // the old files would remain.
    d_emitter::emit_d(d, "out/S.D", kStrings, *d_out, tra_out.get());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[out/S.D] created from [S.DLG]\n");
  EXPECT_EQ(dir.read("S.D"),
            "// header\nBEGIN ~S~\n\nIF ~~ THEN BEGIN 0 // from:\n"
            "  SAY @1 /* ~Hello~ [HELLO1] #1 */\nEND\n");
  EXPECT_EQ(dir.read("S.TRA"), "// S translation file\n@1   = ~Hello~ [HELLO1]\n");
}

TEST_F(DEmitter, FailedEmitLeavesOldFiles) {
  temp_dir dir;
  dir.write("S.D", "old d");
  dlg::dlg d = dialogue("S", {{.say = 1}});
  // A TRA reference cannot be printed as a string number, so emit_d() fails before it reaches the
  // close.
  d.states[0]->say_text = dlg::tra_ref{1};
  ::testing::internal::CaptureStdout();
  {
    auto d_out = util::open_for_writing(dir.file("S.D"), false);
    EXPECT_THROW(d_emitter::emit_d(d, "S.D", kStrings, *d_out, nullptr), Failure);
  }
  ::testing::internal::GetCapturedStdout();
  // The writer was destroyed unclosed when the block ended, which drops the partial text and its
  // temporary file.
  EXPECT_EQ(dir.read("S.D"), "old d");
  EXPECT_EQ(dir.snapshot().size(), 1u);
}

TEST_F(DEmitter, ReplacePrintsOnlyTheStatesThatDiffer) {
  dlg::settings().emit_from_comments = false;
  const dlg::dlg from = dialogue("R", {{.say = 1}, {.say = 2}, {.say = 0}});
  // State 0 is unchanged and is skipped. State 1 has another text. State 2 differs in its label
  // alone, which is enough, yet it is printed under its number because a REPLACE refers to states
  // by position.
  dlg::dlg to = dialogue("R2", {{.say = 1}, {.say = 4}, {.say = 0, .label = "other"}});
  temp_dir dir;
  std::FILE* f = std::fopen(dir.file("out").c_str(), "w");
  d_emitter::emit_d_replace(f, from, to, kStrings);
  std::fclose(f);
  EXPECT_EQ(dir.read("out"),
            "REPLACE ~R~\n\n"
            "\nIF ~~ THEN BEGIN 1\n  SAY #4 /* ~Note~ */\nEND\n"
            "\nIF ~~ THEN BEGIN 2\n  SAY #0 /* ~Zero~ */\nEND\n"
            "\nEND\n");
  // Two states against three: the states are compared in pairs, so unequal counts are refused.
  to.states.pop_back();
  EXPECT_THROW(
      {
        try {
          d_emitter::emit_d_replace(stdout, from, to, kStrings);
        } catch (const Failure& e) {
          // The inner catch checks the text and throws again, so that EXPECT_THROW can still check
          // the type.
          EXPECT_STREQ(e.what(), "different number of states");
          throw;
        }
      },
      Failure);
}

TEST_F(DEmitter, SameStateComparesEveryField) {
  const dlg::dlg a = sample();
  // The two states are separate objects, so equality must come from their contents and not from
  // their addresses.
  EXPECT_TRUE(d_emitter::same_state(*a.states[0], *sample().states[0]));
  // Each change touches one thing in a fresh sample. A single added blank in a trigger counts, and
  // so does a missing transition, where the shorter list matches as far as it goes.
  const std::vector<std::function<void(dlg::dlg_state&)>> changes = {
      [](dlg::dlg_state& s) { s.weight = 3; },
      [](dlg::dlg_state& s) { s.state_trigger += " "; },
      [](dlg::dlg_state& s) { s.transitions[1]->flags = 0; },
      [](dlg::dlg_state& s) { s.transitions[0]->action.reset(); },
      [](dlg::dlg_state& s) {
        s.transitions[1]->next = dlg::absolute{"OTHER", 6};
      },
      [](dlg::dlg_state& s) { s.transitions.pop_back(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    dlg::dlg b = sample();
    changes[i](*b.states[0]);
    EXPECT_FALSE(d_emitter::same_state(*a.states[0], *b.states[0])) << "change " << i;
  }
}

// Images whose rows, read in place, must print as the records of the same
// image do: every field, weights out of order, target names to upper-case,
// and damaged images (the empty dialogue).
struct image_case {
  std::string label;
  std::string bytes;
};

std::vector<image_case> image_cases() {
  // Covers what an ordinary dialogue leaves out: two states that share transition 1, a string
  // number outside the table, a target name with bytes after its NUL, a negative target state, and
  // an exit that still names a dialogue.
  const raw_dlg lower{.states = {{.say = 1, .first = 0, .count = 2, .trigger = 0},
                                 {.say = 9, .first = 1, .count = 1}},
                      .transitions = {{.flags = dlg::kHasTrigger | dlg::kHasAction | dlg::kHasReply,
                                       .reply = 2,
                                       .next = std::string("ot\0x", 4),
                                       .next_state = -3},
                                      {.flags = dlg::kExits | dlg::kHasJournal | 0x300,
                                       .journal = 4,
                                       .next = "lower"}},
                      .state_triggers = {"S()  T()"},
                      .transition_triggers = {"G(%x%)"},
                      .actions = {"A()\r\n"},
                      .flags = 3};
  const std::string image = dlg_image(lower);
  // The last three cases are damaged in different places: a replaced 8-byte signature, an image
  // cut to 20 bytes, and one that lacks its final 40 bytes.
  return {{"EveryField", dlg_bytes(sample())},
          {"WeightsOutOfOrder", dlg_bytes(dialogue("W", {{.trigger = "A()", .weight = 0},
                                                         {.trigger = "B()", .weight = 1},
                                                         {.trigger = "C()", .weight = 0}}))},
          {"LowerCaseAndNegativeTargets", image},
          {"WrongSignature", "DLG V9.9" + image.substr(8)},
          {"TooSmall", image.substr(0, 20)},
          {"TruncatedTransition", image.substr(0, image.size() - 40)}};
}

// The parameter interface is added to DEmitter, so these tests also start with clean global
// settings and translation numbers.
class ImageRows : public DEmitter, public ::testing::WithParamInterface<image_case> {};

TEST_P(ImageRows, PrintAsTheRecordsOfTheImage) {
  const dlg::dlg records = dlg::reload_dlg("lower", GetParam().bytes);
  // Rows kept from a larger dialogue are dropped, as the driver reuses them.
  dlg::dlg_view rows;
  // Rows of the larger sample go in first; if the second read did not clear them, the state counts
  // and texts below would differ.
  dlg::read_dlg_view("sample", dlg_bytes(sample()), rows);
  dlg::read_dlg_view("lower", GetParam().bytes, rows);
  EXPECT_EQ(rows.name, "LOWER");
  EXPECT_EQ(rows.damaged, records.damaged);
  EXPECT_EQ(rows.states.size(), records.states.size());
  std::string from_rows;
  d_emitter::emit_d_text(rows, kStrings, from_rows, nullptr);
  EXPECT_EQ(from_rows, d_text(records));
  // Translation numbers are global and texts seen before are not written again. Without a reset
  // before each run, the second TRA text would lack the entries that the first had already
  // produced.
  d_emitter::translations() = {};
  std::string rows_text, rows_tra;
  d_emitter::emit_d_text(rows, kStrings, rows_text, &rows_tra);
  d_emitter::translations() = {};
  const auto [text_again, tra_again] = d_and_tra(records);
  EXPECT_EQ(rows_text, text_again);
  EXPECT_EQ(rows_tra, tra_again);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(DEmitter, ImageRows, ::testing::ValuesIn(image_cases()),
                         [](const auto& p) { return p.param.label; });

// The string tables read in place show what the lookup over the same
// tables shows: a female text only where it differs (in text or sound),
// invalid numbers in either table, under every setting of --text and --nocom.
TEST_F(DEmitter, TablesInPlaceShowWhatTheirLookupShows) {
  const tlk::tlk_table male{{.sound = "", .text = "Same"},
                            {.sound = "SND", .text = "Voice"},
                            {.sound = "", .text = "He"},
                            {.sound = "", .text = "Only"}};
  // One entry shorter than the male table, which makes string 3 valid there and invalid here.
  // String 1 differs just in its sound.
  const tlk::tlk_table female{{.sound = "", .text = "Same"},
                              {.sound = "SNDF", .text = "Voice"},
                              {.sound = "", .text = "She"}};
  // Every text of the dialogue: string numbers 0 to 4 and one below 0.
  const dlg::dlg d = dialogue("T", {{.say = 0, .transitions = {{.reply = 1, .journal = 2}}},
                                    {.say = 3, .transitions = {{.reply = 4}, {.journal = -1}}}});
  dlg::dlg_view rows;
  dlg::view_records(d, rows);
  // The cast gives both list elements one pointer type, which the range loop needs to deduce the
  // list. The null pointer is the case without a female table.
  for (const tlk::tlk_table* f : {&female, static_cast<const tlk::tlk_table*>(nullptr)}) {
    // Reads the same tables through the general interface. The female text is cleared when there
    // is no table, because the string passed in may still hold an earlier text.
    const d_emitter::string_lookup shown = [&](std::int32_t n, std::string& m, std::string& w) {
      tlk::tlk_display_into(m, male, n);
      if (f != nullptr)
        tlk::tlk_display_into(w, *f, n);
      else
        w.clear();
    };
    const d_emitter::tlk_strings tables{.male = &male, .female = f};
    for (const bool text : {false, true})
      for (const bool comments : {false, true}) {
        dlg::settings().emit_text = text;
        dlg::settings().emit_comments = comments;
        std::string in_place, looked_up;
        // Both calls get the same rows and lookup, and just this one gets the tables, so a
        // difference must come from reading them in place.
        d_emitter::emit_d_text(rows, shown, in_place, nullptr, std::nullopt, &tables);
        d_emitter::emit_d_text(rows, shown, looked_up, nullptr);
        EXPECT_EQ(in_place, looked_up)
            << "female " << (f != nullptr) << " text " << text << " comments " << comments;
      }
  }
  dlg::settings() = {};
  std::string text;
  const d_emitter::tlk_strings tables{.male = &male, .female = &female};
  // kStrings holds other texts, such as "Zero" for string 0. The "~Same~" expected below shows
  // that the tables are used in preference to the lookup.
  d_emitter::emit_d_text(rows, kStrings, text, nullptr, std::nullopt, &tables);
  EXPECT_THAT(text, HasSubstr("SAY #0 /* ~Same~ */\n"));
  EXPECT_THAT(text,
              HasSubstr("REPLY #1 /* ~Voice~ [SND] ~Voice~ [SNDF] */ JOURNAL #2 /* ~He~ ~She~ */"));
  // String 3 is invalid in the female table alone, so the marker differs from the male text and
  // both appear. String 4 is invalid in both tables: the markers are equal and one is shown.
  EXPECT_THAT(text, HasSubstr("SAY #3 /* ~Only~ <Invalid Strref 3> */\n"));
  EXPECT_THAT(text, HasSubstr("REPLY #4 /* <Invalid Strref 4> */ EXIT"));
  EXPECT_THAT(text, HasSubstr("JOURNAL #-1 /* <Invalid Strref -1> */ EXIT"));
}

}  // namespace
}  // namespace tavik::testing
