#include "support/dialogue_gen.h"

#include <cstdio>

#include "dialogue/dlg.h"

namespace tavik::testing {
namespace {

// A small generator with a fixed output on every platform (the standard
// distributions are not).
class rng {
 public:
  explicit rng(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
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

std::string name_of(const dialogue_set_options& o, int i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", i);
  return (o.prefix + digits).substr(0, 8);
}

struct shape {
  std::string name;
  int states;
};

// Where a transition of `states[me]` leads: mostly on within the dialogue,
// sometimes out of the conversation or into another dialogue of the set.
dlg::transition_target target(rng& r, const std::vector<shape>& set, int me, int state) {
  const int roll = r.below(100);
  if (roll < 18 || set[static_cast<std::size_t>(me)].states < 2)
    return dlg::exit_target{};
  if (roll < 28 && set.size() > 1) {
    const shape& other = set[static_cast<std::size_t>(r.below(static_cast<int>(set.size())))];
    return dlg::absolute{other.name, r.below(other.states)};
  }
  const int n = set[static_cast<std::size_t>(me)].states;
  const int next = state + 1 + r.below(3);
  return dlg::absolute{set[static_cast<std::size_t>(me)].name, next < n ? next : r.below(n)};
}

dlg::transition_ptr transition(rng& r, const dialogue_set_options& o, const std::vector<shape>& set,
                               int me, int state, std::int32_t& next_string) {
  auto t = dlg::make_transition(target(r, set, me, state));
  const auto take_string = [&] { return dlg::strref{next_string++ % o.strings}; };
  if (r.chance(80))
    t->reply_text = take_string();
  if (r.chance(30))
    t->trigger = reply_trigger(r);
  if (r.chance(25))
    t->action = action(r);
  if (r.chance(6)) {
    t->journal_text = take_string();
    t->flags = r.chance(50) ? 64 : 256;  // quest states carried in the higher bits
  }
  if (r.chance(3))  // a reply that repeats a common line ("Farewell.")
    t->reply_text = dlg::strref{static_cast<std::int32_t>(r.below(20))};
  return t;
}

dlg::dlg one_dialogue(rng& r, const dialogue_set_options& o, const std::vector<shape>& set, int me,
                      std::int32_t& next_string) {
  const shape& s = set[static_cast<std::size_t>(me)];
  dlg::dlg d{.name = s.name, .states = {}, .flags = r.chance(5) ? 1 : 0};
  const int triggered = 1 + r.below(6);
  const bool shuffled_weights = r.chance(12);
  for (int i = 0; i < s.states; ++i) {
    std::vector<dlg::transition_ptr> ts;
    const int replies = 2 + (r.chance(50) ? 1 : 0);
    for (int j = 0; j < replies; ++j)
      ts.push_back(transition(r, o, set, me, i, next_string));
    auto state =
        dlg::make_state(dlg::strref{next_string++ % o.strings}, std::to_string(i), std::move(ts));
    if (i < triggered) {
      state->state_trigger = state_trigger(r, i);
      state->weight = shuffled_weights ? triggered - 1 - i : i;
    }
    d.states.push_back(state);
  }
  return d;
}

}  // namespace

std::vector<generated_dialogue> generate_dialogues(const dialogue_set_options& o) {
  rng r(o.seed);
  std::vector<shape> set;
  for (int i = 0; i < o.count; ++i)
    set.push_back({name_of(o, i), 20 + r.below(21)});
  std::vector<generated_dialogue> out;
  out.reserve(set.size());
  std::int32_t next_string = 20;
  for (int i = 0; i < o.count; ++i) {
    dlg::dlg d = one_dialogue(r, o, set, i, next_string);
    out.push_back({d.name, dlg::marshal_dlg(d)});
  }
  return out;
}

}  // namespace tavik::testing
