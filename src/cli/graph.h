// Dialogue maps: every dialogue of a run drawn as a Graphviz graph, one .dot
// file per dialogue (and an .svg beside it when asked for and `dot` is
// installed). States are nodes, transitions are edges; states that nothing
// leads to and transitions into states that do not exist are also listed on
// the screen. The driver runs it for DLG and D file arguments under --graph.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/config.h"
#include "cli/sessions.h"
#include "dialogue/dlg.h"
#include "resources/load.h"

namespace tavik::graph {

// What a graph shows of a dialogue string: its text (or "@N" for a
// translation reference), as bytes of the game's code page.
using string_text = std::function<std::string(const dlg::tlk_string&)>;

// The dialogues of one run, by upper-case name. Holds pointers: the
// dialogues must outlive it.
class run_dialogues {
 public:
  void add(const dlg::dlg& d);
  // nullptr when the dialogue is not part of the run.
  const dlg::dlg* find(std::string_view name) const;
  // Whether some transition of the run's dialogues leads to (name, state).
  bool reached(std::string_view name, std::int32_t state) const;
  // Records the targets of every dialogue added so far; call once, after the
  // last `add`.
  void index_targets();
  const std::vector<const dlg::dlg*>& in_order() const { return order_; }

 private:
  std::vector<const dlg::dlg*> order_;
  std::unordered_map<std::string, const dlg::dlg*> by_name_;
  std::unordered_map<std::string, std::vector<bool>> reached_;
};

// A transition whose target state does not exist in a dialogue of the run.
struct missing_target {
  std::int32_t state;
  std::int32_t transition;
  std::string dialogue;  // the target's
  std::string target;    // its state number, or the unresolved label
};

struct graph_findings {
  std::vector<std::int32_t> unreachable;  // in state order
  std::vector<missing_target> missing;    // in transition order
};

// The text of `bytes` for the inside of a DOT string in double quotes, so
// that the graph always parses and shows every byte: quote and backslash
// escaped, "&" as "&amp;", CR LF, CR and LF as line breaks, other control
// bytes as a visible "\xNN", and bytes from 0x80 as numeric entities of
// their Windows-1252 characters (one undefined there shows as "\xNN").
std::string dot_escaped(std::string_view bytes);

// The first words of a text on one line: runs of white space become one
// blank, and a text longer than `limit` bytes is cut at a blank (or at
// `limit` when it has none) and ends with "...".
std::string first_words(std::string_view text, std::size_t limit);

// The DOT graph of `d`, its findings in `found`. Targets in other dialogues
// of `run` are drawn with their state's text, in that dialogue's cluster.
std::string dot_graph(const dlg::dlg& d, const run_dialogues& run, const string_text& text,
                      graph_findings& found);

// --graph: loads every DLG file argument through the run's game and compiles
// the D actions queued in `s` (without saving any DLG file, and leaving the run's new strings
// as they were), then writes OUT/NAME.dot for each dialogue and lists its
// findings; with --graph-svg also OUT/NAME.svg through `dot`, or says once
// that `dot` is missing. The first failure is reported naming its file and
// passed on.
void graph_dialogues(cli::run_sessions& s, const cli::run_config& cfg);

}  // namespace tavik::graph
