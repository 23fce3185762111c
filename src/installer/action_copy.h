// The copy actions: COPY, COPY_EXISTING, COPY_EXISTING_REGEXP and
// COPY_RANDOM with its generator. Used by the action processor and by the
// kit and music actions, which build plain copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// Copies every pair (after expanding directories and, for
// COPY_EXISTING_REGEXP, patterns), patched, unless a condition fails.
// Throws when a source cannot be loaded, a patch fails or a write fails.
void run_copy(tp_context& ctx, const action::Copy& copy);

// The listed game resources exchange their names among each other in a
// permutation drawn from the context's generator; each is patched first.
void run_copy_random(tp_context& ctx, const action::CopyRandom& copy);

// RANDOM_SEED: the generator starts again from `seed`.
void seed_random(tp_context& ctx, std::int32_t seed);

// The next 64 random bits of the context's generator (splitmix64).
std::uint64_t next_random(tp_context& ctx);
// A permutation of 0..n-1 drawn from the context's generator
// (Fisher-Yates with unbiased bounded draws).
std::vector<std::size_t> random_permutation(tp_context& ctx, std::size_t n);

}  // namespace tavik::tp
