// The tree of named timing categories. Steps of a run time themselves with
// `stats_time`; the driver writes the report into the log at the end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavik::stats {

// Opaque node of the timing tree.
struct timing_node;

// Internal: pushes the child named `label` of the running node and returns
// the clock reading; `leave` adds the elapsed time and pops it.
struct step {
  double started;
  std::size_t depth;  // stack size before the step's node was pushed
};
step enter(std::string_view label);
void leave(const step& s);

// Runs `f` as a step of the category `label`, nested under the category that
// is running now, and returns its result. When `f` throws, the failure passes
// through unchanged: no time is added and the running category stays the
// failed one, so later steps of the run are counted under it.
template <typename F>
decltype(auto) stats_time(std::string_view label, F&& f) {
  const step started = enter(label);
  if constexpr (std::is_void_v<decltype(f())>) {
    std::forward<F>(f)();
    leave(started);
  } else {
    decltype(auto) result = std::forward<F>(f)();
    leave(started);
    return result;
  }
}

// The depth of the running category, and a return to it: a caller that
// catches a failure of one item and goes on with the next (a search that
// skips a damaged resource) unwinds to its depth, so that the failed step
// does not stay open and nest every later item inside it.
std::size_t running_depth();
void unwind_to(std::size_t depth);

// Writes the heading and one line per node, depth first, children sorted by
// decreasing time (stable), the root "TOTAL" first with the sum of its children.
void stats_print(std::FILE* channel, std::string_view heading);
// Drops every child of the root.
void stats_reset();

}  // namespace tavik::stats
