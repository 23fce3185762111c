// Deterministic random scripts over the standard fixture IDS tables, for the
// demo and scale games and the round-trip tests. Every generated script
// decompiles to BAF and compiles back to the same BCS bytes: identifiers are
// filled from index 0 up, objects with a name hold nothing else, redirected
// actions have a real actor, and each instruction fills only the fields its
// signature uses.
#pragma once

#include <cstdint>
#include <string>

#include "scripts/bcs.h"

namespace tavik::testing {

// A script of `blocks` condition-response blocks, the same for the same seed.
bcs::Script generate_script(std::uint32_t seed, bool extended, int blocks);
// Its BCS text in the given layout.
std::string generate_bcs(std::uint32_t seed, bool extended, int blocks);

}  // namespace tavik::testing
