/*
 * Generates dialogues from pseudo-random draws and marshals them into DLG images. The seed and a
 * dialogue's index are mixed into the start value of its own generator, which then picks the
 * triggers, replies, actions and targets state by state. State counts come from a separate hash,
 * so a transition into another dialogue can pick a valid state without building that dialogue. The
 * draws share one sequence, so adding, removing or moving one changes whatever is drawn after it.
 */
#include "support/dialogue_gen.h"

#include <cstdio>

#include "dialogue/dlg.h"

namespace tavik::testing {
namespace {

// A small generator with a fixed output on every platform (the standard
// distributions are not).
class rng {
 public:
  // The added 1 turns seed 0 into state 1; a xorshift state of 0 would yield 0 forever.
  explicit rng(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // The result lies in 0 to n - 1, and n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint32_t state_;
};

const char* const kVariables[] = {"Chapter",      "MetSarevok", "KnowsAboutTheWell",
                                  "PaidTheToll",  "QuestBoots", "RomanceActive",
                                  "SpokeToGuard", "TalkedToday"};

std::string variable(rng& r) {
  return "\"" + std::string(kVariables[r.below(8)]) + "\",\"GLOBAL\"";
}

std::string state_trigger(rng& r, int state) {
  switch (r.below(4)) {
    case 0:
      return "NumTimesTalkedTo(" + std::to_string(state % 3) + ")";
    case 1:
      return "Global(" + variable(r) + "," + std::to_string(r.below(5)) + ")";
    case 2:
      return "Global(" + variable(r) + "," + std::to_string(r.below(5)) +
             ")\r\nPartyHasItem(\"MISC" + std::to_string(10 + r.below(80)) + "\")";
    default:
      return "!InParty(Myself)\r\nGlobalGT(" + variable(r) + "," + std::to_string(r.below(3)) +
             ")\r\nCheckStatGT(LastTalkedToBy,14,CHR)";
  }
}

std::string reply_trigger(rng& r) {
  // The threshold runs from 9 to 17; the gold amount below runs from 50 to 2000 in steps of 50.
  if (r.chance(50))
    return "CheckStatGT(LastTalkedToBy," + std::to_string(9 + r.below(9)) + ",INT)";
  return "PartyGoldGT(" + std::to_string(50 * (1 + r.below(40))) + ")";
}

std::string action(rng& r) {
  std::string a = "SetGlobal(" + variable(r) + "," + std::to_string(1 + r.below(4)) + ")";
  if (r.chance(40))
    a +=
        "\r\nGiveItemCreate(\"POTN" + std::to_string(10 + r.below(40)) + "\",LastTalkedToBy,1,0,0)";
  if (r.chance(30))
    a += "\r\nAddexperienceParty(" + std::to_string(250 * (1 + r.below(20))) + ")";
  if (r.chance(20))
    a += "\r\nEscapeArea()";
  return a;
}

// Scrambles the bits so that neighbouring indices get unlike seeds, and replaces a result of 0 by
// 1.
std::uint32_t mix(std::uint32_t seed, int index) {
  std::uint32_t h = seed * 0x9e3779b9u ^ static_cast<std::uint32_t>(index) * 0x85ebca6bu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h == 0 ? 1 : h;
}

// Where a transition of state `state` of dialogue `me` leads: mostly on
// within the dialogue, sometimes out of the conversation or into another
// dialogue of the set.
dlg::transition_target target(rng& r, const dialogue_set_options& o, int me, int states,
                              int state) {
  // Rolls 0 to 17 leave the conversation and 18 to 27 pick a dialogue of the set, possibly this
  // same one. The other 72 in 100 stay here, as do 18 to 27 when the set has a single dialogue.
  const int roll = r.below(100);
  if (roll < 18)
    return dlg::exit_target{};
  if (roll < 28 && o.count > 1) {
    const int other = r.below(o.count);
    return dlg::absolute{o.name_of(other), r.below(generated_state_count(o, other))};
  }
  // Moves one to three states ahead. From state 18 of 20, a step of one gives 19, while 20 and 21
  // are past the end and are replaced by a random state, which may lie further back.
  const int next = state + 1 + r.below(3);
  return dlg::absolute{o.name_of(me), next < states ? next : r.below(states)};
}

struct string_source {
  std::int32_t next;  // a dialogue's own lines are consecutive in the table
  std::int32_t size;
  dlg::strref take() {
    const std::int32_t n = next;
    next = (next + 1) % size;
    return {n};
  }
};

dlg::transition_ptr transition(rng& r, const dialogue_set_options& o, int me, int states, int state,
                               string_source& strings) {
  auto t = dlg::make_transition(target(r, o, me, states, state));
  if (r.chance(80))
    t->reply_text = strings.take();
  if (r.chance(30))
    t->trigger = reply_trigger(r);
  if (r.chance(25))
    t->action = action(r);
  if (r.chance(6)) {
    t->journal_text = strings.take();
    t->flags = r.chance(50) ? 64 : 256;  // quest states carried in the higher bits
  }
  // Replaces a reply text set above, though the string number taken for it stays used up. The
  // modulo keeps the number valid in tables of fewer than 20 strings.
  if (r.chance(3))  // a reply that repeats a common line ("Farewell.")
    t->reply_text = dlg::strref{r.below(20) % strings.size};
  return t;
}

dlg::dlg one_dialogue(const dialogue_set_options& o, int me) {
  rng r(mix(o.seed, me));
  const int states = generated_state_count(o, me);
  // Starting points lie 89 strings apart and wrap at the table's end: with 100000 strings,
  // dialogue 3 starts at 267 and dialogue 1200 at 6800. The 64-bit product avoids overflow for
  // large indices.
  string_source strings{static_cast<std::int32_t>((static_cast<std::int64_t>(me) * 89) % o.strings),
                        o.strings};
  dlg::dlg d{.name = o.name_of(me), .states = {}, .flags = r.chance(5) ? 1 : 0};
  // Between one and six leading states get a trigger, fewer than the minimum of 20 states, so
  // untriggered states always follow.
  const int triggered = 1 + r.below(6);
  const bool shuffled_weights = r.chance(12);
  for (int i = 0; i < states; ++i) {
    std::vector<dlg::transition_ptr> ts;
    const int replies = 2 + (r.chance(50) ? 1 : 0);
    for (int j = 0; j < replies; ++j)
      ts.push_back(transition(r, o, me, states, i, strings));
    auto state = dlg::make_state(strings.take(), std::to_string(i), std::move(ts));
    if (i < triggered) {
      state->state_trigger = state_trigger(r, i);
      // Shuffled means reversed: with four triggered states the weights are 3, 2, 1, 0 instead of
      // 0, 1, 2, 3.
      state->weight = shuffled_weights ? triggered - 1 - i : i;
    }
    d.states.push_back(state);
  }
  return d;
}

}  // namespace

// The remainder of 0 to 20 gives 20 to 40 states. This must depend on nothing but the options and
// the index, since transitions from other dialogues rely on the same answer.
int generated_state_count(const dialogue_set_options& options, int index) {
  return 20 + static_cast<int>(mix(options.seed ^ 0x5bd1e995u, index) % 21);
}

std::string generated_dialogue(const dialogue_set_options& options, int index) {
  dlg::dlg d = one_dialogue(options, index);
  return dlg::marshal_dlg(d);
}

dialogue_set_options scale_dialogue_options(int strings, int count) {
  // Index 42 becomes DL100042, exactly eight characters. Names stay distinct up to index 899999;
  // at 900000 the number gains a seventh digit, and the cut gives the name of index 0 again.
  return {.count = count, .strings = strings, .seed = 20261222, .name_of = [](int index) {
            return "DL" + std::to_string(100000 + index).substr(0, 6);
          }};
}

}  // namespace tavik::testing
