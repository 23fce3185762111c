// The scripts of the demo game: the fixture IDS tables and one creature
// script in override/, compiled from readable BAF source.
#pragma once

#include "support/game_builder.h"

namespace tavik::testing {

void add_demo_scripts(game_spec& plan);

}  // namespace tavik::testing
