// The dialogues of the demo game: an innkeeper who greets the player and
// sends them on to a guard, with a state trigger, a reply trigger, an action,
// a journal entry and a transition from one dialogue into the other. Their
// lines are appended to the game's string tables.
#pragma once

#include "support/game_builder.h"

namespace tavik::testing {

// Adds INNKEEP.DLG (in data\Dialog.bif) and GUARD.DLG (in override) to `g`, and
// their lines to its DIALOG.TLK (and DIALOGF.TLK when it has one).
void add_demo_dialogues(game_spec& g);

}  // namespace tavik::testing
