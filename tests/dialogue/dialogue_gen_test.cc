// The scale game's dialogues: they load, their targets exist, and the set
// has the shapes the benchmark is meant to exercise.
#include "support/dialogue_gen.h"

#include <gtest/gtest.h>

#include <map>

#include "dialogue/dlg.h"

namespace tavik::testing {
namespace {

// Loads 60 generated dialogues, then walks their states and transitions. The lower bounds at the
// end apply to the whole set, so one dialogue without an extern or a journal text does not fail
// the test.
TEST(DialogueGen, DialoguesAreValidAndVaried) {
  const dialogue_set_options o{.count = 60, .strings = 5000, .seed = 7};
  std::map<std::string, std::size_t> states;
  // Loading finishes before the targets are checked, because a transition may name a dialogue that
  // has a higher index.
  std::vector<dlg::dlg> loaded;
  for (int i = 0; i < o.count; ++i) {
    loaded.push_back(dlg::reload_dlg(o.name_of(i), generated_dialogue(o, i)));
    states[o.name_of(i)] = loaded.back().states.size();
    EXPECT_EQ(loaded.back().states.size(), static_cast<std::size_t>(generated_state_count(o, i)));
  }
  int externs = 0, journals = 0, shuffled = 0, actions = 0;
  for (const dlg::dlg& d : loaded) {
    ASSERT_GE(d.states.size(), 20u) << d.name;
    ASSERT_LE(d.states.size(), 40u) << d.name;
    // Restarts below weight 0 for each dialogue, so its first weighted state is not counted as out
    // of order.
    std::int32_t last_weight = -1;
    for (const auto& s : d.states) {
      ASSERT_GE(s->transitions.size(), 2u);
      ASSERT_LE(s->transitions.size(), 3u);
      EXPECT_LT(std::get<dlg::strref>(s->say_text).number, o.strings);
      // Weights 0, 2, 1 in state order count once, for the step from 2 down to 1.
      if (s->weight && *s->weight < last_weight)
        ++shuffled;
      if (s->weight)
        last_weight = *s->weight;
      for (const auto& t : s->transitions) {
        journals += t->journal_text ? 1 : 0;
        actions += t->action ? 1 : 0;
        if (const auto* a = std::get_if<dlg::absolute>(&t->next)) {
          ASSERT_TRUE(states.count(a->dialogue)) << a->dialogue;
          // The cast turns a negative state number into a huge one, so this comparison rejects it
          // too.
          ASSERT_LT(static_cast<std::size_t>(a->state), states[a->dialogue]);
          externs += a->dialogue != d.name ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(externs, 60);
  EXPECT_GT(journals, 60);
  EXPECT_GT(actions, 300);
  EXPECT_GT(shuffled, 0) << "some dialogues need WEIGHT";
}

TEST(DialogueGen, EachDialogueDependsOnlyOnItsIndex) {
  const dialogue_set_options o{.count = 5, .strings = 100, .seed = 3};
  const std::string third = generated_dialogue(o, 3);
  // If anything carried over between calls, these would change the second text of index 3.
  for (int i = 0; i < 5; ++i)
    generated_dialogue(o, i);
  EXPECT_EQ(generated_dialogue(o, 3), third);
  EXPECT_NE(generated_dialogue(o, 2), third);
  EXPECT_EQ(o.name_of(4), "SC0004");
}

}  // namespace
}  // namespace tavik::testing
