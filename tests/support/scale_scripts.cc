/*
 * Supplies the scale game's scripts: generate_bcs gets the resource index plus one, and the shared
 * random source only picks 3 to 12 blocks.
 */
#include "support/scale_scripts.h"

#include "support/script_builder.h"
#include "support/script_generator.h"

namespace tavik::testing {

std::string make_scale_script(scale_random& r, int index, int) {
  const int blocks = r.between(3, 12);
  return generate_bcs(static_cast<std::uint32_t>(index + 1), false, blocks);
}

void add_scale_script_tables(game_spec& plan) { add_script_tables(plan, false); }

}  // namespace tavik::testing
