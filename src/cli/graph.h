// Dialogue maps: every dialogue of a run drawn as a Graphviz graph, one .dot
// file per dialogue (and an .svg beside it when asked for and `dot` is
// installed). States are nodes, transitions are edges; states that nothing
// leads to and transitions into states that do not exist are also listed on
// the screen. The driver runs it for DLG and D file arguments under --graph.
#pragma once

#include <cstdint>
#include <deque>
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

// One dialogue as a graph reads it: flat rows, read from its DLG image or made
// from its records. Rows hold string numbers and absolute targets only; a
// dialogue compiled from D keeps its records beside them for the rest (its
// labels, literal texts, translation references and unresolved targets).
struct graph_dialogue {
  dlg::dlg_view rows;
  const dlg::dlg* records = nullptr;  // nullptr: read from an image
  // Filled by run_dialogues::index_targets: by state, whether some transition
  // of the run leads there; by transition, the run's dialogue its absolute
  // target names (nullptr: none).
  std::vector<bool> reached;
  std::vector<const graph_dialogue*> targets;
};

// The dialogues of one run, by upper-case name; the first one added under a
// name wins. Rows view the images and records they were made from, which
// must outlive the run.
class run_dialogues {
 public:
  // A dialogue's records: rows are made of them.
  void add(const dlg::dlg& d);
  // Rows read from a DLG image (dlg::read_dlg_view).
  void add(dlg::dlg_view&& rows);
  // nullptr when the dialogue is not part of the run.
  const graph_dialogue* find(std::string_view name) const;
  // Records the targets of every dialogue added so far; call once, after the
  // last `add`.
  void index_targets();
  const std::deque<graph_dialogue>& in_order() const { return dialogues_; }

 private:
  // Looked up by view, without a copy of the name.
  struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::deque<graph_dialogue> dialogues_;  // a deque: `targets` point at its elements
  std::unordered_map<std::string, std::size_t, name_hash, std::equal_to<>> by_name_;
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
// The same for a dialogue of `run` (or one like it), as --graph draws it.
std::string dot_graph(const graph_dialogue& d, const run_dialogues& run, const string_text& text,
                      graph_findings& found);

// --graph: loads every DLG file argument through the run's game and compiles
// the D actions queued in `s` (without saving any DLG file, and leaving the run's new strings
// as they were), then writes OUT/NAME.dot for each dialogue and lists its
// findings; with --graph-svg also OUT/NAME.svg through `dot`, or says once
// that `dot` is missing. The first failure is reported naming its file and
// passed on.
void graph_dialogues(cli::run_sessions& s, const cli::run_config& cfg);

}  // namespace tavik::graph
