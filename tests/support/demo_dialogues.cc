/*
 * Builds two linked dialogues, an innkeeper and a guard, and stores them as DLG resources in a
 * game under construction. Their texts go into the string tables first, because states and replies
 * refer to them by string number. The variable NoRoom ties the two together: an innkeeper action
 * sets it, and triggers in both dialogues test it.
 */
#include "support/demo_dialogues.h"

#include "support/dlg_builder.h"

namespace tavik::testing {
namespace {

// Appends a line to both tables and returns its string number.
std::int32_t line(game_spec& g, const std::string& text, const std::string& sound = "",
                  const std::string& female = "") {
  // Taken before the push, the table's size is the index the new entry is about to get.
  const auto n = static_cast<std::int32_t>(g.dialog.size());
  g.dialog.push_back(tlk_text(text, sound));
  // One string number is used for both tables, so they must grow in step. A line without a female
  // text repeats the common one to keep later numbers aligned.
  if (g.dialogf)
    g.dialogf->push_back(tlk_text(female.empty() ? text : female, sound));
  return n;
}

}  // namespace

void add_demo_dialogues(game_spec& g) {
  const std::int32_t welcome =
      line(g, "Welcome to the Friendly Arm, friend. A room or a drink?", "INNK01",
           "Welcome to the Friendly Arm, my lady. A room or a drink?");
  const std::int32_t room = line(g, "A room, please.");
  const std::int32_t leave = line(g, "Neither. Farewell.");
  const std::int32_t rooms_full = line(g,
                                       "Full up, I'm afraid. The guard at the gate might know "
                                       "of a bed in town.");
  const std::int32_t note = line(g, "The innkeeper of the Friendly Arm had no room for the night.");
  const std::int32_t again = line(g, "Back again? Still no rooms, friend.");
  const std::int32_t halt = line(g, "Halt! State your business.");
  const std::int32_t bed = line(g, "The innkeeper sent me. I need a bed.");
  const std::int32_t temple = line(g, "Try the temple of Lathander. Go on, then.");

  // Transitions address states by position, so reordering this list breaks them. State 1 has no
  // trigger and is entered through the first reply of state 0; its action sets NoRoom to 1, which
  // state 2 requires on a later visit.
  const dlg::dlg innkeeper = dialogue(
      "INNKEEP",
      {{.say = welcome,
        .transitions = {{.next = dlg::absolute{"INNKEEP", 1}, .reply = room}, {.reply = leave}},
        .trigger = "NumTimesTalkedTo(0)",
        .weight = 1},
       {.say = rooms_full,
        .transitions = {{.next = dlg::absolute{"GUARD", 0},
                         .journal = note,
                         .action = "SetGlobal(\"NoRoom\",\"GLOBAL\",1)\r\nEscapeArea()",
                         .flags = 64}}},
       {.say = again,
        .transitions = {{.reply = leave}},
        .trigger = "Global(\"NoRoom\",\"GLOBAL\",1)\r\nNumTimesTalkedToGT(0)",
        .weight = 0}});  // tested before state 0
  // The request for a bed is offered once the innkeeper has set NoRoom to 1; the other reply has
  // no condition.
  const dlg::dlg guard =
      dialogue("GUARD", {{.say = halt,
                          .transitions = {{.next = dlg::absolute{"GUARD", 1},
                                           .reply = bed,
                                           .trigger = "Global(\"NoRoom\",\"GLOBAL\",1)"},
                                          {.reply = leave}}},
                         {.say = temple, .transitions = {{}}}});
  // The images hold fixed string numbers, so entries already in the tables must not be moved or
  // removed after this.
  g.add("INNKEEP", "DLG", dlg_bytes(innkeeper), "data\\Dialog.bif");
  g.add_override("GUARD", "DLG", dlg_bytes(guard));
}

}  // namespace tavik::testing
