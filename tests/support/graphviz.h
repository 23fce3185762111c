// Renders DOT text with Graphviz's `dot` for the graph tests, and reads the
// node and edge names back out of the SVG it writes, so that a test checks
// what Graphviz understood rather than the text the program wrote.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace tavik::testing {

// Whether `dot` can be run; the tests that need it skip with a message otherwise.
bool have_dot();
// The message such a test skips with.
inline constexpr const char* kNoDot = "Graphviz's dot is not installed (scripts/bootstrap.sh)";

struct rendered_svg {
  int exit_code = -1;
  std::string svg;
  std::string errors;  // dot's standard error: warnings about the input
};
// Runs `dot -Tsvg` over `dot_text`.
rendered_svg render_svg(const std::string& dot_text);

// The names Graphviz gave the nodes ("s0") and edges ("s0->s1") of an SVG.
struct svg_graph {
  std::set<std::string> nodes;
  std::set<std::string> edges;
};
svg_graph svg_elements(const std::string& svg);

}  // namespace tavik::testing
