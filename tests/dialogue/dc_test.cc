// The dialogue compiler's passes over actions built in memory: no files, a
// map of dialogues standing in for the game.
#include "dialogue/dc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/failure.h"
#include "support/captured_output.h"

namespace tavik::dc {
namespace {

using ::testing::HasSubstr;
namespace dp = dparser;

using tavik::testing::captured_stdout;

// The label stays as text here, even when it looks like a number; compiling turns it into a state
// number.
dlg::transition_ptr to(const std::string& dialogue, const std::string& label) {
  return dlg::make_transition(dlg::symbolic{dialogue, label});
}
// Each call makes a new record, so transitions from separate calls can be edited apart. Sharing
// one between states means passing the same pointer twice.
dlg::transition_ptr to_exit(std::optional<std::string> action = std::nullopt) {
  auto t = dlg::make_transition(dlg::exit_target{});
  t->action = std::move(action);
  return t;
}
// Edits the record it is given and hands the same pointer back, so any other holder of that
// pointer sees the trigger too.
dlg::transition_ptr with_trigger(dlg::transition_ptr t, std::string trigger) {
  t->trigger = std::move(trigger);
  return t;
}
dlg::state_ptr state(const std::string& label, std::vector<dlg::transition_ptr> ts,
                     std::int32_t say = 1) {
  return dlg::make_state(dlg::strref{say}, label, std::move(ts));
}
dlg::dlg dialogue(const std::string& name, std::vector<dlg::state_ptr> states) {
  return {.name = name, .states = std::move(states), .flags = 0};
}
// A resolved dialogue whose state i says #i and has one EXIT transition.
dlg::dlg game_dialogue(const std::string& name, int states) {
  dlg::dlg d{.name = name, .states = {}, .flags = 0};
  for (int i = 0; i < states; ++i)
    d.states.push_back(state(std::to_string(i), {to_exit()}, i));
  return d;
}

// Unresolved targets get a "sym" or "copy" prefix, so an expected text such as "A:1" also proves
// that the label was resolved to a number. Whatever is none of the first three kinds reads as
// EXIT.
std::string target_text(const dlg::transition_target& t) {
  if (const auto* a = std::get_if<dlg::absolute>(&t))
    return a->dialogue + ":" + std::to_string(a->state);
  if (const auto* s = std::get_if<dlg::symbolic>(&t))
    return "sym " + s->dialogue + ":" + s->label;
  if (const auto* c = std::get_if<dlg::copy_trans>(&t))
    return "copy " + c->dialogue + ":" + c->label;
  return "EXIT";
}

// "target[trigger]{action}" for each transition of a state.
std::string transitions_text(const dlg::dlg_state& s) {
  std::string out;
  for (const auto& t : s.transitions) {
    // A target's text is never empty, so an empty string here means the first transition and no
    // leading space is written.
    if (!out.empty())
      out += " ";
    out += target_text(t->next);
    if (t->trigger)
      out += "[" + *t->trigger + "]";
    if (t->action)
      out += "{" + *t->action + "}";
  }
  return out;
}

// Tests fill the game map, compile, then read the dialogues left in the session. GoogleTest builds
// a new fixture for each test, so nothing carries over between tests, but several compilations
// inside one test share the session and the load counts.
class Compiler : public ::testing::Test {
 protected:
  // The loader captures this, so the returned services must not outlive the fixture. String
  // resolving does nothing by default, which leaves string references as the test wrote them.
  game_services services() {
    return {.load =
                [this](const std::string& name) {
                  // Counted before the lookup, so a request for a dialogue that does not exist
                  // leaves an entry too.
                  ++loads[name];
                  // Uses find because operator[] would insert an empty dialogue and hide the
                  // missing resource.
                  const auto it = game.find(name);
                  if (it == game.end())
                    throw Failure("resource " + name + ".DLG not found");
                  return it->second;
                },
            .resolve_strings = [](dlg::dlg&) {}};
  }

  // Compiles and returns the standard output; failures pass through.
  std::string compile(std::vector<dp::d_action> actions) {
    // The capture has to start before the compiler runs, or its first messages would be lost.
    captured_stdout out;
    compile_d_actions(session, services(), std::move(actions));
    return out.take();
  }
  // Compiles expecting a failure; returns the output and the failure text.
  std::pair<std::string, std::string> compile_failing(std::vector<dp::d_action> actions) {
    // Declared outside the try block so that the handler can still read what was printed before
    // the failure.
    captured_stdout out;
    try {
      compile_d_actions(session, services(), std::move(actions));
    } catch (const std::exception& e) {
      return {out.take(), failure_text(e)};
    }
    // This marker stands for success. Tests that accept either outcome compare against it, so the
    // text must stay the same in both places.
    return {out.take(), "(no failure)"};
  }

  // Gives a reference into the session's table, not a copy. The null check turns a dialogue that
  // was not compiled into a readable test failure instead of a null dereference.
  dlg::dlg& result(const std::string& name) {
    dlg::dlg* d = session.dialogues.find(name);
    if (d == nullptr)
      throw std::runtime_error(name + " not compiled");
    return *d;
  }

  std::map<std::string, dlg::dlg> game;
  std::map<std::string, int> loads;
  compile_session session;
};

// The first BEGIN registers A and prints the "Adding" line; the second finds the name taken. The
// expected text is one contiguous block, so it also checks that nothing is printed between the two
// messages.
TEST_F(Compiler, SecondBeginFails) {
  const auto [out, failure] = compile_failing(
      {dp::create_dlg{dialogue("A", {state("x", {})})}, dp::create_dlg{dialogue("A", {})}});
  EXPECT_EQ(failure, "Failure(\"invalid D file\")");
  EXPECT_THAT(out, HasSubstr("Adding A to internal list of available DLGs\n"
                             "BEGIN A when A is already loaded/created\n"
                             "(you should say BEGIN A exactly once and before APPEND A, etc.)\n"));
}

TEST_F(Compiler, BeginAfterAppendOfGameDialogueFails) {
  game["A"] = game_dialogue("A", 1);
  // The BEGIN pass runs first, so the APPEND's load comes after it: the
  // order in the file does not matter for BEGIN itself.
  EXPECT_EQ(compile_failing({dp::create_dlg{dialogue("A", {})}, dp::create_dlg{dialogue("A", {})}})
                .second,
            "Failure(\"invalid D file\")");
}

// The game's A has states 0 and 1, so the appended state becomes number 2. Its label "1" resolves
// to the loaded state and "new" to the state itself, giving "A:1 A:2", with a single load.
TEST_F(Compiler, AppendLoadsGameDialogueAndResolvesLabels) {
  game["A"] = game_dialogue("A", 2);
  compile({dp::append_states{"A", {state("new", {to("A", "1"), to("A", "new")})}}});
  const auto& a = result("A");
  // An ASSERT, because the next check indexes states[2] and must not run on a shorter vector.
  ASSERT_EQ(a.states.size(), 3u);
  EXPECT_EQ(transitions_text(*a.states[2]), "A:1 A:2");
  EXPECT_EQ(loads["A"], 1);
}

// The action changes no text, yet it still has to load A and leave it in the session with both
// states.
TEST_F(Compiler, ReplaceTriggerTextMatchingNothingKeepsDialogue) {
  game["A"] = game_dialogue("A", 2);
  compile({dp::replace_trigger_text{"A", "Nothing", "x"}});
  ASSERT_TRUE(session.dialogues.contains("A"));
  EXPECT_EQ(result("A").states.size(), 2u);
}

// A has only state 0, labelled x. A numeric label that matches no state is taken as a state
// number, even one past the end, with a warning instead of a failure.
TEST_F(Compiler, MissingNumericLabelWarnsAndUsesTheNumber) {
  const auto out = compile({dp::create_dlg{dialogue("A", {state("x", {to("A", "5")})})}});
  EXPECT_THAT(out, HasSubstr("WARNING: internal label [5] not found in processed DLG [A]\n"));
  EXPECT_EQ(transitions_text(*result("A").states[0]), "A:5");
}

TEST_F(Compiler, ExternToDialogueNeverLoaded) {
  // The game map is empty, so loading B would fail. A number needs no knowledge of B: 0x10 is read
  // as hexadecimal and gives 16.
  compile({dp::create_dlg{dialogue("A", {state("x", {to("B", "0x10")})})}});
  EXPECT_EQ(transitions_text(*result("A").states[0]), "B:16");
  // The loader adds an entry even for a failed lookup, so a missing entry proves that B was not
  // requested at all.
  EXPECT_EQ(loads.count("B"), 0u);

  // The session still holds A from the first compilation, and a new BEGIN A would fail for that
  // reason before any label was looked at.
  reset_dialogue_compiler(session);
  const auto [out, failure] =
      compile_failing({dp::create_dlg{dialogue("A", {state("x", {to("B", "foo")})})}});
  EXPECT_EQ(failure, "Failure(\"cannot resolve label\")");
  EXPECT_THAT(out, HasSubstr("ERROR: Cannot resolve external symbolic label [foo] for DLG [B]\n"
                             "ERROR: Cannot postprocess A\n"));
}

// The known labels are listed in state order and exactly as written, so "+1" keeps its sign.
TEST_F(Compiler, UnknownInternalLabelListsKnownLabels) {
  const auto [out, failure] = compile_failing(
      {dp::create_dlg{dialogue("A", {state("x", {to("A", "nope")}), state("+1", {})})}});
  EXPECT_EQ(failure, "Failure(\"cannot resolve label\")");
  EXPECT_THAT(out, HasSubstr("ERROR: Cannot resolve internal symbolic label [nope] for DLG [A]\n"
                             "Known labels: x +1\n"));
}

// A reference to x could mean either state, so it is an error instead of a silent choice of the
// first.
TEST_F(Compiler, DuplicateLabelFailsEveryReference) {
  const auto [out, failure] = compile_failing(
      {dp::create_dlg{dialogue("A", {state("x", {to("A", "x")}), state("x", {})})}});
  EXPECT_EQ(failure, "Failure(\"cannot resolve label\")");
  EXPECT_THAT(out, HasSubstr("ERROR: internal label [x] appears 2 times in processed DLG [A]\n"));
}

struct extend_case {
  std::string label;
  bool top;
  std::int32_t position;
  std::string expected;  // transitions after the action, or the failure
  std::string message;   // a warning that must appear, if any
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Extend : public Compiler, public ::testing::WithParamInterface<extend_case> {};

TEST_P(Extend, PlacesTransitions) {
  const auto& c = GetParam();
  // The three targets differ, so the place where EXIT lands can be read from the text. States 1
  // and 2 exist to give the labels "1" and "2" something to resolve to.
  game["A"] = dialogue("A", {state("0", {to("A", "0"), to("A", "1"), to("A", "2")}), state("1", {}),
                             state("2", {})});
  std::vector<dlg::transition_ptr> n = {to_exit()};
  std::vector<dp::d_action> actions;
  if (c.top)
    actions.push_back(dp::extend_top{"A", {"0"}, c.position, n});
  else
    actions.push_back(dp::extend_bottom{"A", {"0"}, c.position, n});
  const auto [out, failure] = compile_failing(std::move(actions));
  // A case that expects a failure cannot pass by compiling: the transitions text would then be
  // compared with the failure text and differ.
  if (failure != "(no failure)") {
    EXPECT_EQ(failure, c.expected);
  } else {
    EXPECT_EQ(transitions_text(*result("A").states[0]), c.expected);
  }
  EXPECT_THAT(out, HasSubstr(c.message));
}

// A position counts transitions from the end named by the action: with three, top 1 inserts after
// the first and bottom 1 before the last. Position 5 gives a warning and the result of 5 mod 3 =
// 2, so bottom lands before the last two and top after the first two. The labels become test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Compiler, Extend,
    ::testing::Values(extend_case{"BottomZero", false, 0, "A:0 A:1 A:2 EXIT", ""},
                      extend_case{"TopZero", true, 0, "EXIT A:0 A:1 A:2", ""},
                      extend_case{"BottomOne", false, 1, "A:0 A:1 EXIT A:2", ""},
                      extend_case{"TopOne", true, 1, "A:0 EXIT A:1 A:2", ""},
                      extend_case{"BottomFive", false, 5, "A:0 EXIT A:1 A:2",
                                  "WARNING: EXTEND_BOTTOM #position 5 out of range 0-3\n"},
                      extend_case{"TopFive", true, 5, "A:0 A:1 EXIT A:2",
                                  "WARNING: EXTEND_TOP #position 5 out of range 0-3\n"},
                      extend_case{"Negative", false, -1,
                                  "Failure(\"EXTEND_BOTTOM #position must be non-negative\")", ""}),
    [](const auto& p) { return p.param.label; });

// With no transitions there is nothing to count from, so a nonzero position is an error. Position
// 0 still works on an empty state, as the shared transitions test relies on.
TEST_F(Compiler, ExtendPositionOnStateWithoutTransitionsFails) {
  game["A"] = game_dialogue("A", 1);
  game["A"].states[0]->transitions.clear();
  const auto failure = compile_failing({dp::extend_top{"A", {"0"}, 1, {to_exit()}}}).second;
  EXPECT_THAT(failure, HasSubstr("EXTEND_TOP #position 1 given for a state without transitions"));
}

// Unlike the actions in StateOutsideDialogue, EXTEND only warns and carries on. The upper end of
// the printed range is the number of states, so it is itself not a valid state number.
TEST_F(Compiler, ExtendOutsideTheStatesIsSkipped) {
  game["A"] = game_dialogue("A", 1);
  const auto out = compile({dp::extend_bottom{"A", {"7"}, 0, {to_exit()}}});
  EXPECT_THAT(out, HasSubstr("WARNING: EXTEND_BOTTOM state #7 out of range 0-1, SKIPPED\n"));
}

TEST_F(Compiler, SharedTransitionsAreEditedThroughEveryState) {
  game["A"] = game_dialogue("A", 2);
  for (auto& s : game["A"].states)
    s->transitions.clear();
  // The test keeps its own pointer, through which it can read the edits made to the compiled
  // dialogue.
  auto shared = to_exit("a()");
  // Both states receive the same record, and each later action visits it once per state. The
  // trigger is therefore added twice, and replacing a with aa turns "a()" into "aa()" and then
  // "aaaa()".
  compile({dp::extend_bottom{"A", {"0", "1"}, 0, {shared}},
           dp::add_trans_trigger{"A", {"0", "1"}, "T()"}, dp::replace_action_text{"A", "a", "aa"}});
  const auto& a = result("A");
  EXPECT_EQ(a.states[0]->transitions[0], a.states[1]->transitions[0]);
  EXPECT_EQ(*shared->trigger, "T()\r\nT()");
  EXPECT_EQ(*shared->action, "aaaa()");
}

TEST_F(Compiler, StateTriggerActions) {
  game["A"] = game_dialogue("A", 2);
  // Order matters for state 1: its trigger is first set to "Other()", and the text replacement
  // then finds that and makes it "Changed()". State 0 had no trigger, yet the added one still ends
  // with the line separator.
  compile({dp::add_state_trigger{"A", {"0"}, "New()"},
           dp::replace_state_trigger{"A", {"1"}, "Other()"}, dp::set_weight{"A", "1", 7},
           dp::replace_say{"A", "1", dlg::strref{99}},
           dp::replace_trigger_text{"A", "Other", "Changed"}});
  const auto& a = result("A");
  EXPECT_EQ(a.states[0]->state_trigger, "New()\r\n");
  EXPECT_EQ(a.states[1]->state_trigger, "Changed()");
  EXPECT_EQ(a.states[1]->weight, 7);
  EXPECT_EQ(a.states[1]->say_text, dlg::tlk_string(dlg::strref{99}));
}

struct out_of_range_case {
  std::string label;
  dp::d_action action;
};

class StateOutsideDialogue : public Compiler,
                             public ::testing::WithParamInterface<out_of_range_case> {};

// With two states, number 2 is the first one past the end, so the check catches an off-by-one in
// the bound.
TEST_P(StateOutsideDialogue, Fails) {
  game["A"] = game_dialogue("A", 2);
  const auto failure = compile_failing({GetParam().action}).second;
  EXPECT_THAT(failure, HasSubstr("state 2 of [A] out of range 0-2"));
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, StateOutsideDialogue,
    ::testing::Values(
        out_of_range_case{"ReplaceSay", dp::replace_say{"A", "2", dlg::strref{1}}},
        out_of_range_case{"AddTransTrigger", dp::add_trans_trigger{"A", {"2"}, "T()"}},
        out_of_range_case{"AddStateTrigger", dp::add_state_trigger{"A", {"2"}, "T()"}},
        out_of_range_case{"ReplaceStateTrigger", dp::replace_state_trigger{"A", {"2"}, "T()"}},
        out_of_range_case{"SetWeight", dp::set_weight{"A", "2", 1}}),
    [](const auto& p) { return p.param.label; });

// The label of each replacement names the state to replace. State 1 takes the new text; 9 has no
// counterpart and is dropped with a warning, not appended, so the count stays at two.
TEST_F(Compiler, ReplaceKeepsLabelAndWarnsOutsideTheStates) {
  game["A"] = game_dialogue("A", 2);
  const auto out = compile({dp::replace_states{"A", {state("1", {}, 50), state("9", {}, 51)}}});
  EXPECT_THAT(out, HasSubstr("WARNING: REPLACE 9 out of range 0-2\n"));
  const auto& a = result("A");
  ASSERT_EQ(a.states.size(), 2u);
  EXPECT_EQ(a.states[1]->say_text, dlg::tlk_string(dlg::strref{50}));
}

TEST_F(Compiler, CopyTransCopiesStateAsItIsThen) {
  game["B"] = game_dialogue("B", 1);
  game["B"].states[0]->transitions = {with_trigger(to("B", "0"), "C()"), to_exit()};
  auto placeholder = dlg::make_transition(dlg::copy_trans{"B", "0"});
  // The placeholder is replaced in its own position by copies of B's two transitions, which keeps
  // the EXIT before it first. The EXTEND comes afterwards, so "late()" must not appear in x.
  compile({dp::create_dlg{dialogue("A", {state("x", {to_exit(), placeholder})})},
           dp::extend_bottom{"B", {"0"}, 0, {to_exit("late()")}}});
  const auto& x = *result("A").states[0];
  EXPECT_EQ(transitions_text(x), "EXIT B:0[C()] EXIT");
  // Copies are new records: the later EXTEND of B did not reach them.
  EXPECT_NE(x.transitions[1], result("B").states[0]->transitions[0]);
}

// COPY_TRANS is expanded before the APPEND adds its state, so "later" is still unknown. An
// ordinary transition to a label has no such limit, since labels are resolved after the states are
// in place.
TEST_F(Compiler, CopyTransToStateAppendedLaterFails) {
  auto placeholder = dlg::make_transition(dlg::copy_trans{"A", "later"});
  const auto [out, failure] =
      compile_failing({dp::create_dlg{dialogue("A", {state("x", {placeholder})})},
                       dp::append_states{"A", {state("later", {to_exit()})}}});
  EXPECT_EQ(failure, "Failure(\"cannot resolve label\")");
  EXPECT_THAT(out, HasSubstr("ERROR: Cannot process COPY_TRANS\n"));
}

// A copy needs the actual state, so a number past the end is an error here, whereas as a plain
// transition target it would only give a warning.
TEST_F(Compiler, CopyTransToMissingStateNumberFails) {
  game["B"] = game_dialogue("B", 1);
  auto placeholder = dlg::make_transition(dlg::copy_trans{"B", "3"});
  const auto [out, failure] =
      compile_failing({dp::create_dlg{dialogue("A", {state("x", {placeholder})})}});
  EXPECT_THAT(failure, HasSubstr("COPY_TRANS state 3 of [B] out of range 0-1"));
  EXPECT_THAT(out, HasSubstr("ERROR: Cannot process COPY_TRANS\n"));
}

TEST_F(Compiler, CopyTransThatDoublesEveryStateIsBounded) {
  // State k copies state k-1 twice: 2^k transitions without a bound.
  std::vector<dlg::state_ptr> states = {state("0", {to_exit()})};
  // State 16 would hold 65536 transitions, exactly the bound, and state 17 twice that, so 40
  // states go well past it.
  for (int k = 1; k < 40; ++k) {
    const std::string previous = std::to_string(k - 1);
    states.push_back(
        state(std::to_string(k), {dlg::make_transition(dlg::copy_trans{"A", previous}),
                                  dlg::make_transition(dlg::copy_trans{"A", previous})}));
  }
  const auto [out, failure] = compile_failing({dp::create_dlg{dialogue("A", states)}});
  EXPECT_THAT(failure, HasSubstr("more than 65536 transitions in one state"));
  EXPECT_THAT(out, HasSubstr("ERROR: Cannot process COPY_TRANS\n"));
}

TEST_F(Compiler, ChainEndingCopiesAreBounded) {
  // Every line has a trigger, so every line's state walks past the end and
  // copies all ending transitions.
  session.copy_limit = 1000;
  // The vector holds 100 pointers to one record. The limit counts copies made, not distinct
  // records: 100 lines times 100 endings would be 10000, far over 1000.
  std::vector<dlg::transition_ptr> ending(100, to_exit());
  dp::chain3 c{.entry_trigger = std::nullopt,
               .entry_weight = std::nullopt,
               .dialogue = "A",
               .entry_label = "x",
               .lines = {},
               .ending = ending,
               .variable = std::nullopt};
  // Each line has its own string number, so no two lines are equal and none share a label.
  for (int k = 0; k < 100; ++k)
    c.lines.push_back({"A", "T()", std::nullopt, dlg::strref{k}});
  EXPECT_THAT(compile_failing({dp::create_dlg{dialogue("A", {})}, c}).second,
              HasSubstr("more than 1000 transitions copied in one compilation"));
}

TEST_F(Compiler, Chain2AlternatesSpeakers) {
  game["B"] = game_dialogue("B", 1);
  // B already has state 0, so its chain line becomes state 1. Each line leads to the next one, and
  // the last leads to the exit target B:0. The entry label goes to the first line; generated
  // labels start at the second.
  compile({dp::create_dlg{dialogue("A", {})},
           dp::chain2{"A",
                      "start",
                      {{"A", dlg::strref{1}}, {"B", dlg::strref{2}}, {"A", dlg::strref{3}}},
                      "B",
                      "0"}});
  const auto& a = result("A");
  const auto& b = result("B");
  ASSERT_EQ(a.states.size(), 2u);
  ASSERT_EQ(b.states.size(), 2u);
  EXPECT_EQ(a.states[0]->label, "start");
  EXPECT_EQ(transitions_text(*a.states[0]), "B:1");
  EXPECT_EQ(b.states[1]->label, "!chain_1");
  EXPECT_EQ(transitions_text(*b.states[1]), "A:1");
  EXPECT_EQ(a.states[1]->label, "!chain_2");
  EXPECT_EQ(transitions_text(*a.states[1]), "B:0");
}

// The parameters put the string number before the optional trigger and action, while chain_line
// stores it last, so the initializer below reorders them.
dp::chain_line line(std::string speaker, std::int32_t say,
                    std::optional<std::string> trigger = std::nullopt,
                    std::optional<std::string> action = std::nullopt) {
  return {std::move(speaker), std::move(trigger), std::move(action), dlg::strref{say}};
}

TEST_F(Compiler, Chain3WalksToTheFirstLineWithoutTrigger) {
  dp::chain3 c{.entry_trigger = "Start()",
               .entry_weight = 3,
               .dialogue = "A",
               .entry_label = "x",
               .lines = {line("A", 1), line("A", 2, "c()"), line("A", 3, std::nullopt, "act()")},
               .ending = {to_exit()},
               .variable = std::nullopt};
  compile({dp::create_dlg{dialogue("A", {})}, c});
  const auto& a = result("A");
  ASSERT_EQ(a.states.size(), 3u);
  EXPECT_EQ(a.states[0]->label, "x");
  EXPECT_EQ(a.states[0]->state_trigger, "Start()");
  EXPECT_EQ(a.states[0]->weight, 3);
  EXPECT_EQ(transitions_text(*a.states[0]), "A:1[c()] A:2");
  EXPECT_EQ(transitions_text(*a.states[1]), "A:2");
  EXPECT_EQ(transitions_text(*a.states[2]), "EXIT{act()}");
  // Numbering differs from chain2, where the second line gets "!chain_1".
  EXPECT_EQ(a.states[1]->label, "!chain_2");
}

TEST_F(Compiler, InterjectAddsGuardedTransitionToTheState) {
  game["A"] = game_dialogue("A", 1);
  game["B"] = game_dialogue("B", 1);
  dp::chain3 c{.entry_trigger = std::nullopt,
               .entry_weight = std::nullopt,
               .dialogue = "A",
               .entry_label = "0",
               .lines = {line("B", 7, "See()")},
               .ending = {to("A", "0")},
               .variable = "V"};
  // With a variable set, the entry label names an existing state, which keeps its EXIT and gains a
  // transition to the first line. The guard requires V to be 0 and the action sets it to 1, so the
  // interjection is not offered again. The line's own trigger follows the guard.
  compile({c});
  const auto& a = result("A");
  const auto& b = result("B");
  ASSERT_EQ(b.states.size(), 2u);
  EXPECT_EQ(b.states[1]->label, "!chain_1");
  EXPECT_EQ(transitions_text(*b.states[1]), "A:0");
  EXPECT_EQ(transitions_text(*a.states[0]),
            "EXIT B:1[Global(\"V\",\"GLOBAL\",0) See()]{SetGlobal(\"V\",\"GLOBAL\",1)}");
}

TEST_F(Compiler, InterjectCopyTransGivesLastLineTheStateTransitions) {
  game["A"] = game_dialogue("A", 1);
  game["A"].states[0]->transitions = {with_trigger(to("A", "0"), "K()"), to_exit("old()")};
  // B exists but has no states, so the first chain line becomes B:0.
  game["B"] = game_dialogue("B", 0);
  dp::chain3 c{.entry_trigger = std::nullopt,
               .entry_weight = std::nullopt,
               .dialogue = "A",
               .entry_label = "0",
               .lines = {line("B", 7), line("A", 8, std::nullopt, "last()")},
               .ending = {dlg::make_transition(dlg::copy_trans{"A", "0"})},
               .variable = "V"};
  compile({c});
  const auto& a = result("A");
  ASSERT_EQ(a.states.size(), 2u);
  // The last line's action is added to the copy that had none and replaces "old()" in the other.
  // The copies also lack the transition to B:0, so they reflect state 0 as it was before the
  // interjection.
  EXPECT_EQ(transitions_text(*a.states[1]), "A:0[K()]{last()} EXIT{last()}");
  // State 0 keeps "old()", which shows that the last line's action was written to copies and not
  // to the original records.
  EXPECT_EQ(transitions_text(*a.states[0]),
            "A:0[K()] EXIT{old()} B:0[Global(\"V\",\"GLOBAL\",0)]{SetGlobal(\"V\",\"GLOBAL\",1)}");
}

TEST_F(Compiler, EqualChainLinesShareTheLaterLabel) {
  dp::chain3 c{.entry_trigger = std::nullopt,
               .entry_weight = std::nullopt,
               .dialogue = "A",
               .entry_label = "x",
               .lines = {line("A", 1), line("A", 2), line("A", 1)},
               .ending = {to_exit()},
               .variable = std::nullopt};
  // Holds the whole pair, so .first below is the printed output. The dialogue can still be
  // inspected after the failure because its states remain in the session.
  const auto failure = compile_failing({dp::create_dlg{dialogue("A", {})}, c});
  const auto& a = result("A");
  ASSERT_EQ(a.states.size(), 3u);
  // Lines 1 and 3 are one pair, so both states carry the entry label.
  EXPECT_EQ(a.states[0]->label, "x");
  EXPECT_EQ(a.states[2]->label, "x");
  EXPECT_THAT(failure.first, HasSubstr("appears 2 times"));
}

TEST_F(Compiler, MissingGameDialogueFails) {
  // The list of states is empty, but naming the dialogue is enough to make the compiler load it.
  EXPECT_THAT(compile_failing({dp::append_states{"NONE", {}}}).second,
              HasSubstr("resource NONE.DLG not found"));
}

TEST_F(Compiler, PostprocessesInTableOrder) {
  game["Z"] = game_dialogue("Z", 1);
  std::vector<std::string> order;
  // Calls the compiler directly, since the fixture's compile() builds its own services and could
  // not use the recording callback.
  auto s = services();
  s.resolve_strings = [&order](dlg::dlg& d) { order.push_back(d.name); };
  captured_stdout out;
  compile_d_actions(session, s,
                    {dp::create_dlg{dialogue("M", {})}, dp::append_states{"Z", {}},
                     dp::create_dlg{dialogue("B", {})}});
  // Dialogues made by BEGIN enter the table first, in action order, and the loaded Z follows even
  // though its APPEND stands before BEGIN B. The order is not alphabetical either.
  EXPECT_EQ(order, (std::vector<std::string>{"M", "B", "Z"}));
}

TEST(ChainLabels, CountUpFromOne) {
  dparser::chain_labels labels;
  EXPECT_EQ(labels.fresh(), "!chain_1");
  EXPECT_EQ(labels.fresh(), "!chain_2");
  EXPECT_EQ(labels.count(), 2);
}

}  // namespace
}  // namespace tavik::dc

namespace tavik::dc {
namespace {

// Turns either outcome into text, so two functions can be compared by message as well as by
// whether they fail.
std::string failure_or_none(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return failure_text(e);
  }
  return "(no failure)";
}

// The callback edits the dialogue in place; whatever it leaves alone stays resolved.
struct unsaveable_case {
  std::string label;
  std::function<void(dlg::dlg&)> spoil;
};

class CheckResolved : public ::testing::TestWithParam<unsaveable_case> {};

// The check must fail exactly where, and as, the DLG writer would.
TEST_P(CheckResolved, AgreesWithTheWriter) {
  // Every part starts out resolved: a numbered target and string references for reply and journal.
  // A failure can then come only from what the case changes.
  auto t = dlg::make_transition(dlg::absolute{"A", 0});
  t->reply_text = dlg::strref{1};
  t->journal_text = dlg::strref{2};
  dlg::dlg d{.name = "A", .states = {dlg::make_state(dlg::strref{0}, "0", {t})}, .flags = 0};
  GetParam().spoil(d);
  // The writer supplies the expected text, so no message is spelled out here and the check has to
  // follow the writer if its messages change.
  const std::string writer = failure_or_none([&] { dlg::marshal_dlg(d); });
  EXPECT_EQ(failure_or_none([&] { check_resolved(d); }), writer);
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, CheckResolved,
    ::testing::Values(
        unsaveable_case{"Resolved", [](dlg::dlg&) {}},
        unsaveable_case{"LiteralSay",
                        [](dlg::dlg& d) {
                          // Two parts are unresolved on purpose. Only the first problem found is
                          // reported, so this also ties the order of the checks to the writer's:
                          // say text against target here, reply against journal and journal
                          // against target in the next two cases.
                          d.states[0]->say_text = dlg::local_string{};
                          d.states[0]->transitions[0]->next = dlg::symbolic{"A", "x"};
                        }},
        unsaveable_case{"TranslationReply",
                        [](dlg::dlg& d) {
                          d.states[0]->transitions[0]->reply_text = dlg::tra_ref{1};
                          d.states[0]->transitions[0]->journal_text = dlg::local_string{};
                        }},
        unsaveable_case{"LiteralJournal",
                        [](dlg::dlg& d) {
                          d.states[0]->transitions[0]->journal_text = dlg::local_string{};
                          d.states[0]->transitions[0]->next = dlg::copy_trans{"A", "x"};
                        }},
        unsaveable_case{"Symbolic",
                        [](dlg::dlg& d) {
                          d.states[0]->transitions[0]->next = dlg::symbolic{"A", "x"};
                        }},
        unsaveable_case{"CopyTrans",
                        [](dlg::dlg& d) {
                          d.states[0]->transitions[0]->next = dlg::copy_trans{"A", "x"};
                        }}),
    [](const auto& p) { return p.param.label; });

}  // namespace
}  // namespace tavik::dc
