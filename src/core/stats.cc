/*
 * Keeps a tree of named CPU-time totals and a stack of pointers into it, whose last entry is the
 * running node. `enter` finds or makes a child of that node and pushes it; `leave` adds the
 * elapsed time and cuts the stack back. The tree and the stack are shared by the whole process and
 * have no lock.
 */
#include "core/stats.h"

#include <time.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "core/failure.h"
#include "core/log.h"

namespace tavik::stats {

struct timing_node {
  std::string name;
  double seconds = 0.0;
  // Held by pointer, so inserting or sorting never moves a node that the stack points to.
  std::vector<std::unique_ptr<timing_node>> children;  // newest first
};

namespace {

timing_node& root() {
  static timing_node node{"TOTAL", 0.0, {}};
  return node;
}

std::vector<timing_node*>& current_stack() {
  static std::vector<timing_node*> stack{&root()};
  return stack;
}

bool g_read_clock = true;

double process_clock() {
  timespec ts{};
  // CPU time of all threads, so time spent asleep or waiting for the disk is not counted.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sort_children(timing_node& node) {
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const auto& a, const auto& b) { return a->seconds > b->seconds; });
  for (auto& child : node.children)
    sort_children(*child);
}

void print_node(std::FILE* channel, const timing_node& node, int depth) {
  const std::string label = std::string(2 * static_cast<std::size_t>(depth), ' ') +
                            (depth == 0 ? std::string() : node.name);
  util::channel_printf(channel, "%-30s          %6.3f s\n", depth == 0 ? node.name : label,
                       node.seconds);
  for (const auto& child : node.children)
    print_node(channel, *child, depth + 1);
}

}  // namespace

step enter(std::string_view label) {
  auto& stack = current_stack();
  if (stack.empty())
    throw Failure("assertion failed in src/stats: no running timing category");
  timing_node& top = *stack.back();
  auto it = std::find_if(top.children.begin(), top.children.end(),
                         [&](const auto& c) { return c->name == label; });
  timing_node* node = nullptr;
  if (it == top.children.end()) {
    top.children.insert(top.children.begin(),
                        std::make_unique<timing_node>(timing_node{std::string(label), 0.0, {}}));
    node = top.children.front().get();
  } else {
    node = it->get();
  }
  // Taken before the push, this is also the new node's index: with only the root running it is 1,
  // and the node becomes `stack[1]`.
  const std::size_t depth = stack.size();
  stack.push_back(node);
  if (!g_read_clock)
    return {0.0, depth, false};
  return {process_clock(), depth, true};
}

std::size_t running_depth() { return current_stack().size(); }

void unwind_to(std::size_t depth) {
  auto& stack = current_stack();
  // Depth 0 is ignored, since it would drop the root.
  if (depth >= 1 && depth < stack.size())
    stack.resize(depth);
}

void leave(const step& s) {
  auto& stack = current_stack();
  // A step entered with the clock off has `started` 0.0, and would add the whole CPU time of the
  // process.
  if (s.timed && g_read_clock)
    stack[s.depth]->seconds += process_clock() - s.started;
  stack.resize(s.depth);
}

scoped_step::scoped_step(std::string_view label)
    : step_(enter(label)), uncaught_(std::uncaught_exceptions()) {}

scoped_step::~scoped_step() {
  // Compared with the count at construction, so a guard made during unwinding (1 then, 1 now)
  // still ends normally.
  const bool failed = std::uncaught_exceptions() > uncaught_;
  if (failed)
    return;  // the failed category stays running and its time is not counted
  leave(step_);
}

void stats_print(std::FILE* channel, std::string_view heading) {
  timing_node& r = root();
  r.seconds = 0.0;
  for (const auto& child : r.children)
    r.seconds += child->seconds;
  sort_children(r);
  util::write_channel(channel, heading);
  print_node(channel, r, 0);
}

void set_clock_reading(bool on) { g_read_clock = on; }

void stats_reset() {
  // The running categories are dropped with the tree.
  current_stack().assign(1, &root());
  // The stack no longer points to these nodes when they are freed.
  root().children.clear();
}

}  // namespace tavik::stats
