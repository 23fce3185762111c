// The scale game's dialogues: they load, their targets exist, and the set
// has the shapes the benchmark is meant to exercise.
#include "support/dialogue_gen.h"

#include <gtest/gtest.h>

#include <map>

#include "dialogue/dlg.h"

namespace tavik::testing {
namespace {

TEST(DialogueGen, DialoguesAreValidAndVaried) {
  const auto set = generate_dialogues({.count = 60, .strings = 5000, .seed = 7, .prefix = "T"});
  ASSERT_EQ(set.size(), 60u);
  std::map<std::string, std::size_t> states;
  std::vector<dlg::dlg> loaded;
  for (const auto& g : set) {
    loaded.push_back(dlg::reload_dlg(g.name, g.bytes));
    states[g.name] = loaded.back().states.size();
  }
  int externs = 0, journals = 0, shuffled = 0, actions = 0;
  for (const dlg::dlg& d : loaded) {
    ASSERT_GE(d.states.size(), 20u) << d.name;
    ASSERT_LE(d.states.size(), 40u) << d.name;
    std::int32_t last_weight = -1;
    for (const auto& s : d.states) {
      ASSERT_GE(s->transitions.size(), 2u);
      ASSERT_LE(s->transitions.size(), 3u);
      if (s->weight && *s->weight < last_weight)
        ++shuffled;
      if (s->weight)
        last_weight = *s->weight;
      for (const auto& t : s->transitions) {
        journals += t->journal_text ? 1 : 0;
        actions += t->action ? 1 : 0;
        if (const auto* a = std::get_if<dlg::absolute>(&t->next)) {
          ASSERT_TRUE(states.count(a->dialogue)) << a->dialogue;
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

TEST(DialogueGen, SameSeedSameBytes) {
  const auto a = generate_dialogues({.count = 5, .strings = 100, .seed = 3, .prefix = "X"});
  const auto b = generate_dialogues({.count = 5, .strings = 100, .seed = 3, .prefix = "X"});
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].bytes, b[i].bytes);
  EXPECT_EQ(a[4].name, "X0004");
}

}  // namespace
}  // namespace tavik::testing
