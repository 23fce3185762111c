// The tree of named timing categories. Steps of a run time themselves with
// `stats_time`; the driver writes the report into the log at the end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace tavik::stats {

// Opaque node of the timing tree.
struct timing_node;

// Internal: pushes the child named `label` of the running node and returns
// the clock reading; `leave` adds the elapsed time and pops it.
struct step {
  double started;
  std::size_t depth;  // stack size before the step's node was pushed
  bool timed;         // the clock was read at the start
};
step enter(std::string_view label);
void leave(const step& s);

// One step of the category `label` for the lifetime of the guard, nested
// under the category that is running when it is made. When the scope is left
// normally the elapsed time is added and the category it was made under runs
// again. When it is left by a failure, no time is added and the failed
// category stays the running one, so later steps of the run are counted under
// it (a caller that catches the failure and goes on uses `running_depth` and
// `unwind_to`).
class scoped_step {
 public:
  explicit scoped_step(std::string_view label);
  ~scoped_step();
  // The guard stands for one node of the running stack: not copied, not moved.
  scoped_step(const scoped_step&) = delete;
  scoped_step& operator=(const scoped_step&) = delete;

 private:
  step step_;
  int uncaught_;  // std::uncaught_exceptions() when the guard was made
};

// Runs `f` as a step of the category `label` (a `scoped_step` around it) and
// returns its result. When `f` throws, the failure passes through unchanged,
// with the rule of `scoped_step`.
template <typename F>
decltype(auto) stats_time(std::string_view label, F&& f) {
  const scoped_step timed(label);
  return std::forward<F>(f)();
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
// Drops every child of the root; the root is the running category again.
void stats_reset();

// Whether steps read the process clock (they do at start). Without it a step
// still finds or makes its node, and the tree keeps its shape, but adds no
// time. For a run that prints no report: a clock reading is a system call of
// about a microsecond, two per step, and some steps are made once per string.
void set_clock_reading(bool on);

}  // namespace tavik::stats
