#include "cli/graph.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "cli/services.h"
#include "core/backup.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "dialogue/dc.h"

extern char** environ;

namespace tavik::graph {

using util::log_and_print;

// ---- The run's dialogues --------------------------------------------------------

void run_dialogues::add(const dlg::dlg& d) {
  if (!by_name_.emplace(d.name, dialogues_.size()).second)
    return;
  graph_dialogue& g = dialogues_.emplace_back();
  dlg::view_records(d, g.rows);
  g.records = &d;
}

void run_dialogues::add(dlg::dlg_view&& rows) {
  if (!by_name_.emplace(rows.name, dialogues_.size()).second)
    return;
  dialogues_.emplace_back().rows = std::move(rows);
}

const graph_dialogue* run_dialogues::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &dialogues_[it->second];
}

void run_dialogues::index_targets() {
  for (graph_dialogue& g : dialogues_)
    g.reached.assign(g.rows.states.size(), false);
  for (graph_dialogue& g : dialogues_) {
    g.targets.assign(g.rows.transitions.size(), nullptr);
    // Most transitions stay in their dialogue, or lead where the one before
    // leads: no lookup for those.
    std::string_view last_name = g.rows.name;
    graph_dialogue* last = &g;
    for (std::size_t i = 0; i < g.rows.transitions.size(); ++i) {
      const dlg::dlg_view::transition_row& t = g.rows.transitions[i];
      if (t.target != dlg::dlg_view::target_kind::absolute)
        continue;
      const std::string_view name = g.rows.target_dialogue(t);
      if (name != last_name) {
        const auto it = by_name_.find(name);
        last = name == g.rows.name ? &g : it == by_name_.end() ? nullptr : &dialogues_[it->second];
        last_name = name;
      }
      g.targets[i] = last;
      if (last != nullptr && t.next_state >= 0 &&
          static_cast<std::size_t>(t.next_state) < last->reached.size())
        last->reached[static_cast<std::size_t>(t.next_state)] = true;
    }
  }
}

// ---- Text -------------------------------------------------------------------------

namespace {

// The characters of Windows-1252 at 0x80-0x9F; 0 where the code page has none.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_number(std::string& out, std::int64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// A byte the graph cannot show as itself: "\\x" and two upper-case hex digits.
void append_hex_escape(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void append_high_byte(std::string& out, unsigned char c) {
  const unsigned code = c < 0xA0 ? kCp1252High[c - 0x80] : c;
  if (code == 0) {
    append_hex_escape(out, c);
    return;
  }
  out += "&#";
  append_number(out, code);
  out += ';';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes that stand for themselves in a quoted dot string.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c)
    plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '&';
  return plain;
}();

bool is_plain(unsigned char c) { return kPlain[c]; }

// `dot_escaped(bytes)` appended to `out`.
void append_escaped(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (is_plain(c)) {
      std::size_t end = i + 1;
      while (end < bytes.size() && is_plain(static_cast<unsigned char>(bytes[end])))
        ++end;
      out.append(bytes.substr(i, end - i));
      i = end - 1;
    } else if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '&')
      out += "&amp;";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
        out += "\\n";
    } else if (c < 0x20 || c == 0x7F)
      append_hex_escape(out, c);
    else if (c >= 0x80)
      append_high_byte(out, c);
    else
      out += static_cast<char>(c);
  }
}

// `first_words(text, limit)` appended to `out`. The words, one blank between
// them, are copied until the line holds limit + 1 bytes: by then the cut is
// known, and the rest of the text cannot change it.
void append_first_words(std::string& out, std::string_view text, std::size_t limit) {
  const std::size_t base = out.size();
  out.resize(base + std::min(limit, text.size()) + 1);
  char* const line = out.data() + base;
  std::size_t n = 0;
  bool blank = false;  // blanks since the last word byte
  for (const char c : text) {
    if (is_blank(c)) {
      blank = n != 0;
      continue;
    }
    if (blank) {
      blank = false;
      line[n++] = ' ';
      if (n > limit)
        break;
    }
    line[n++] = c;
    if (n > limit)
      break;
  }
  if (n <= limit) {
    out.resize(base + n);
    return;
  }
  // Cut at the last blank up to the limit, else at the limit.
  std::size_t cut = limit;
  while (cut > 0 && line[cut] != ' ')
    --cut;
  out.resize(base + (cut == 0 ? limit : cut));
  out += "...";
}

}  // namespace

std::string dot_escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  append_escaped(out, bytes);
  return out;
}

std::string first_words(std::string_view text, std::size_t limit) {
  std::string line;
  line.reserve(std::min(text.size(), limit + 1) + 3);
  append_first_words(line, text, limit);
  return line;
}

// ---- One graph --------------------------------------------------------------------

namespace {

constexpr std::size_t kSayWords = 48;
constexpr std::size_t kReplyWords = 36;
constexpr std::size_t kScriptWords = 40;
constexpr std::size_t kScriptLines = 3;

// The texts a graph shows. A text returned stays valid until the next call.
class text_source {
 public:
  virtual ~text_source() = default;
  virtual std::string_view text(const dlg::tlk_string& s) = 0;
};

// The texts of a string_text callback.
class callback_texts final : public text_source {
 public:
  explicit callback_texts(const string_text& text) : text_(text) {}
  std::string_view text(const dlg::tlk_string& s) override {
    held_ = text_(s);
    return held_;
  }

 private:
  const string_text& text_;
  std::string held_;
};

// Calls `take(line)` for each line of `script` that shows any words (lines
// end at CR or LF; a line of blanks only has empty first_words) until it
// returns false.
template <typename Take>
void for_each_script_line(std::string_view script, Take take) {
  std::size_t start = 0;
  bool words = false;
  for (std::size_t i = 0; i <= script.size(); ++i) {
    const char c = i < script.size() ? script[i] : '\n';
    if (c == '\r' || c == '\n') {
      if (words && !take(script.substr(start, i - start)))
        return;
      start = i + 1;
      words = false;
    } else if (!is_blank(c)) {
      words = true;
    }
  }
}

// A label is built in one buffer, line by line; a line starts with a line
// break unless the label is still empty.
void start_line(std::string& label) {
  if (!label.empty())
    label += '\n';
}

// The lines of a state trigger, each cut short, at most kScriptLines of them
// (" ..." after the last when there are more).
void append_trigger_lines(std::string& label, std::string_view script) {
  std::size_t lines = 0;
  for_each_script_line(script, [&](std::string_view line) {
    if (lines == kScriptLines) {
      label += " ...";
      return false;
    }
    start_line(label);
    label += "IF ";
    append_first_words(label, line, kScriptWords);
    ++lines;
    return true;
  });
}

// The first line of an action, cut short (" ..." when more follow).
void append_action_line(std::string& label, std::string_view script) {
  start_line(label);
  label += "DO ";
  bool first = true;
  for_each_script_line(script, [&](std::string_view line) {
    if (!first) {
      label += " ...";
      return false;
    }
    append_first_words(label, line, kScriptWords);
    first = false;
    return true;
  });
}

bool is_state_number(std::string_view label, std::size_t index) {
  std::string number;
  append_number(number, static_cast<std::int64_t>(index));
  return label == number;
}

// Where an edge goes, as a node id of the graph.
struct edge_end {
  std::string_view id;  // valid until the next target is taken
  std::optional<missing_target> missing;
};

// Builds the text of one graph after another, in buffers kept from one to
// the next: the nodes of other dialogues and the missing nodes are collected
// while the edges are written, then placed after the dialogue's own cluster.
class graph_writer {
 public:
  graph_writer(const run_dialogues& run, text_source& texts) : run_(run), texts_(texts) {}

  // The graph of `d` in `out` (its old contents dropped).
  void write(const graph_dialogue& d, std::string& out, graph_findings& found) {
    start(d);
    for (std::size_t i = 0; i < d.rows.states.size(); ++i)
      for (std::size_t j = 0; j < d.rows.states[i].count; ++j)
        write_edge(i, j, found);
    out.clear();
    out +=
        "digraph dialogue {\n"
        "  graph [fontname=\"Helvetica\"];\n"
        "  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10];\n"
        "  edge [fontname=\"Helvetica\", fontsize=9];\n";
    write_own_states(out, found);
    write_foreign_states(out);
    write_other_nodes(out);
    out += edges_;
    out += "}\n";
  }

 private:
  // A dialogue outside this one that edges lead to, in order of first use.
  struct foreign {
    std::string_view name;
    const graph_dialogue* dialogue;    // nullptr: outside the run
    std::vector<std::int32_t> states;  // sorted and made unique before use
  };

  void start(const graph_dialogue& d) {
    d_ = &d;
    self_in_run_ = run_.find(d.rows.name);
    edges_.clear();
    foreign_index_.clear();
    foreigners_.clear();
    last_foreign_ = 0;
    missing_ids_.clear();
    missing_nodes_.clear();
    has_exit_ = false;
  }

  std::string_view text(const dlg::dlg_view::text& row, const dlg::tlk_string* record) {
    return texts_.text(record != nullptr ? *record : dlg::tlk_string{dlg::strref{row.number}});
  }

  // The label of a state: its number (and its D label, when it has one a
  // reader chose), its weight and trigger, the first words of its text.
  void build_state_label(const graph_dialogue& g, std::size_t index, bool unreachable) {
    const dlg::dlg_view::state_row& s = g.rows.states[index];
    const dlg::dlg_state* record = g.records ? g.records->states[index].get() : nullptr;
    label_.clear();
    append_number(label_, static_cast<std::int64_t>(index));
    if (record != nullptr) {
      const std::string& name = record->label;
      if (!is_state_number(name, index) && !name.empty() && name[0] != '!')
        label_.append(" (").append(name).append(")");
    }
    if (s.has_weight) {
      label_ += "  weight ";
      append_number(label_, s.weight);
    }
    append_trigger_lines(label_, s.trigger);
    start_line(label_);
    label_ += '"';
    append_first_words(label_, text(s.say, record ? &record->say_text : nullptr), kSayWords);
    label_ += '"';
    if (unreachable) {
      start_line(label_);
      label_ += "unreachable";
    }
  }

  void build_edge_label(const dlg::dlg_view::transition_row& t, const dlg::dlg_transition* record) {
    label_.clear();
    if (t.has_reply)
      append_first_words(label_, text(t.reply, record ? &*record->reply_text : nullptr),
                         kReplyWords);
    else
      label_ += "(no reply)";
    if (t.has_action)
      append_action_line(label_, t.action);
    if (t.has_journal) {
      start_line(label_);
      label_ += "JOURNAL ";
      append_first_words(label_, text(t.journal, record ? &*record->journal_text : nullptr),
                         kReplyWords);
    }
  }

  // `label_` as the label of a node or edge.
  void append_label(std::string& out) const {
    out += " [label=\"";
    append_escaped(out, label_);
    out += '"';
  }

  void write_own_states(std::string& out, graph_findings& found) {
    out += "  subgraph cluster_self {\n    label=\"";
    append_escaped(out, d_->rows.name);
    out += "\";\n";
    for (std::size_t i = 0; i < d_->rows.states.size(); ++i) {
      const dlg::dlg_view::state_row& s = d_->rows.states[i];
      const auto n = static_cast<std::int32_t>(i);
      const bool unreachable = s.trigger.empty() && !reached_self(n);
      if (unreachable)
        found.unreachable.push_back(n);
      build_state_label(*d_, i, unreachable);
      out += "    s";
      append_number(out, n);
      append_label(out);
      if (unreachable)
        out += ", style=\"rounded,filled\", fillcolor=lightgrey";
      else if (!s.trigger.empty())
        out += ", penwidth=2";
      out += "];\n";
    }
    out += "  }\n";
  }

  // Whether a transition of the run leads to `state` of the run's dialogue
  // named as d_ (d_ itself when drawn by --graph).
  bool reached_self(std::int32_t state) const {
    return self_in_run_ != nullptr && state >= 0 &&
           static_cast<std::size_t>(state) < self_in_run_->reached.size() &&
           self_in_run_->reached[static_cast<std::size_t>(state)];
  }

  // States of other dialogues of the run, each dialogue in its cluster;
  // states of dialogues outside the run as plain dashed nodes.
  void write_foreign_states(std::string& out) {
    for (std::size_t k = 0; k < foreigners_.size(); ++k) {
      foreign& f = foreigners_[k];
      std::sort(f.states.begin(), f.states.end());
      f.states.erase(std::unique(f.states.begin(), f.states.end()), f.states.end());
      const graph_dialogue* other = f.dialogue;
      if (other == nullptr) {
        for (const std::int32_t n : f.states) {
          out += "  ";
          append_foreign_id(out, k, n);
          label_.assign(f.name).append(" ");
          append_number(label_, n);
          append_label(out);
          out += ", style=\"rounded,dashed\"];\n";
        }
        continue;
      }
      out += "  subgraph cluster_x";
      append_number(out, static_cast<std::int64_t>(k));
      out += " {\n    label=\"";
      append_escaped(out, f.name);
      out += "\";\n";
      for (const std::int32_t n : f.states) {
        out += "    ";
        append_foreign_id(out, k, n);
        build_state_label(*other, static_cast<std::size_t>(n), false);
        append_label(out);
        out += "];\n";
      }
      out += "  }\n";
    }
  }

  void write_other_nodes(std::string& out) {
    for (const auto& [id, label] : missing_nodes_) {
      out += "  ";
      out += id;
      label_ = label;
      append_label(out);
      out += ", color=red, fontcolor=red, style=\"rounded,bold\"];\n";
    }
    if (has_exit_)
      out += "  exit [label=\"EXIT\", shape=doublecircle, fontsize=9];\n";
  }

  void write_edge(std::size_t i, std::size_t j, graph_findings& found) {
    const dlg::dlg_view::state_row& s = d_->rows.states[i];
    const dlg::dlg_view::transition_row& t = d_->rows.transitions[s.first + j];
    const dlg::dlg_transition* record =
        d_->records ? d_->records->states[i]->transitions[j].get() : nullptr;
    edge_end end = target_of(s.first + j, record);
    edges_ += "  s";
    append_number(edges_, static_cast<std::int64_t>(i));
    edges_ += " -> ";
    edges_ += end.id;
    build_edge_label(t, record);
    append_label(edges_);
    if (t.has_trigger)
      edges_ += ", style=dashed";
    if (end.missing) {
      edges_ += ", color=red";
      end.missing->state = static_cast<std::int32_t>(i);
      end.missing->transition = static_cast<std::int32_t>(j);
      found.missing.push_back(std::move(*end.missing));
    }
    edges_ += "];\n";
  }

  // The end of transition row `row`.
  edge_end target_of(std::size_t row, const dlg::dlg_transition* record) {
    using kind = dlg::dlg_view::target_kind;
    const dlg::dlg_view::transition_row& t = d_->rows.transitions[row];
    switch (t.target) {
      case kind::exit:
        has_exit_ = true;
        return {"exit", std::nullopt};
      case kind::absolute:
        return absolute_target(row, d_->rows.target_dialogue(t), t.next_state);
      case kind::symbolic:
      case kind::copy_trans:
        break;
    }
    // A label the compiler left unresolved: there is no state to draw. Only
    // records hold such targets.
    if (const auto* to = std::get_if<dlg::symbolic>(&record->next))
      return missing_end(to->dialogue, to->label);
    const auto& to = std::get<dlg::copy_trans>(record->next);
    return missing_end(to.dialogue, to.label);
  }

  edge_end absolute_target(std::size_t row, std::string_view dialogue, std::int32_t state) {
    const bool self = dialogue == d_->rows.name;
    const graph_dialogue* target = self ? d_ : indexed_target(row, dialogue);
    const bool exists = state >= 0 && target != nullptr &&
                        static_cast<std::size_t>(state) < target->rows.states.size();
    if (target != nullptr && !exists)
      return missing_end(dialogue, std::to_string(state));
    id_.clear();
    if (self) {
      id_ += 's';
      append_number(id_, state);
      return {id_, std::nullopt};
    }
    const std::size_t k = foreign_index(dialogue, target);
    foreigners_[k].states.push_back(state);
    append_foreign_id(id_, k, state);
    return {id_, std::nullopt};
  }

  edge_end missing_end(std::string_view dialogue, std::string_view target) {
    std::string label = std::string(dialogue) + " " + std::string(target) + "\nmissing";
    auto it = missing_ids_.find(label);
    if (it == missing_ids_.end()) {
      it = missing_ids_.emplace(label, "m" + std::to_string(missing_ids_.size())).first;
      missing_nodes_.emplace_back(it->second, label);
    }
    return {it->second, missing_target{0, 0, std::string(dialogue), std::string(target)}};
  }

  // The run's dialogue of another name that row `row` leads to, as the run
  // indexed it when `d_` is one of its dialogues.
  const graph_dialogue* indexed_target(std::size_t row, std::string_view name) const {
    if (d_->targets.size() == d_->rows.transitions.size())
      return d_->targets[row];
    return run_.find(name);
  }

  std::size_t foreign_index(std::string_view name, const graph_dialogue* dialogue) {
    if (last_foreign_ < foreigners_.size() && foreigners_[last_foreign_].name == name)
      return last_foreign_;
    const auto [it, added] = foreign_index_.emplace(name, foreigners_.size());
    if (added)
      foreigners_.push_back({name, dialogue, {}});
    last_foreign_ = it->second;
    return it->second;
  }

  static void append_foreign_id(std::string& out, std::size_t k, std::int32_t n) {
    out += 'x';
    append_number(out, static_cast<std::int64_t>(k));
    out += '_';
    append_number(out, n);
  }

  const run_dialogues& run_;
  text_source& texts_;
  const graph_dialogue* d_ = nullptr;
  const graph_dialogue* self_in_run_ = nullptr;  // the run's dialogue of d_'s name
  std::string edges_;                            // this graph's edges, written first
  std::string label_;                            // the label being built
  std::string id_;                               // the node id of the last target taken
  std::unordered_map<std::string_view, std::size_t> foreign_index_;  // views of the rows' names
  std::vector<foreign> foreigners_;
  std::size_t last_foreign_ = 0;                                    // the last one an edge led to
  std::map<std::string, std::string> missing_ids_;                  // label -> id
  std::vector<std::pair<std::string, std::string>> missing_nodes_;  // id, label
  bool has_exit_ = false;
};

}  // namespace

std::string dot_graph(const dlg::dlg& d, const run_dialogues& run, const string_text& text,
                      graph_findings& found) {
  graph_dialogue g;
  dlg::view_records(d, g.rows);
  g.records = &d;
  return dot_graph(g, run, text, found);
}

std::string dot_graph(const graph_dialogue& d, const run_dialogues& run, const string_text& text,
                      graph_findings& found) {
  callback_texts texts(text);
  std::string out;
  graph_writer(run, texts).write(d, out, found);
  return out;
}

// ---- The --graph step --------------------------------------------------------------

namespace {

// What a string shows: the game's text, or that of a new string this run
// has queued; "#N" for a number neither holds.
class game_texts final : public text_source {
 public:
  game_texts(const load::game& g, const load::pending_strings& new_strings)
      : g_(g), new_strings_(new_strings) {}

  std::string_view text(const dlg::tlk_string& s) override {
    if (const auto* tra = std::get_if<dlg::tra_ref>(&s))
      return numbered('@', tra->number);
    if (const auto* local = std::get_if<dlg::local_string>(&s))
      return local->pair().male_text;
    const std::int32_t n = std::get<dlg::strref>(s).number;
    if (n >= 0 && static_cast<std::size_t>(n) < g_.dialog.size())
      return g_.dialog.text(static_cast<std::size_t>(n));
    // Pending strings are numbered in list order, from the first one's number.
    const auto& pending = new_strings_.list();
    if (!pending.empty() && n >= pending.front().strref) {
      const auto i = static_cast<std::size_t>(n - pending.front().strref);
      if (i < pending.size() && pending[i].strref == n)
        return pending[i].pair.male_text;
    }
    return numbered('#', n);
  }

 private:
  std::string_view numbered(char mark, std::int32_t n) {
    held_.assign(1, mark);
    append_number(held_, n);
    return held_;
  }

  const load::game& g_;
  const load::pending_strings& new_strings_;
  std::string held_;
};

// A DLG argument's image, checked (its messages printed and its origins
// recorded as load_dlg does) and kept for its rows.
struct dlg_image {
  std::string name;  // the dialogue's name, as given
  std::string bytes;
};

std::vector<dlg_image> load_dlg_arguments(load::game& g, const cli::run_config& cfg) {
  std::vector<dlg_image> out;
  out.reserve(cfg.dlg_files.size());
  for (const auto& [name, ext] : cfg.dlg_files) {
    try {
      load::resource r = load::load_resource(g, true, name, ext);
      out.push_back({util::base_name(name), std::move(r.bytes)});
      const dlg_image& image = out.back();
      dlg::scan_dlg(image.name, image.bytes);
    } catch (const std::exception& e) {
      log_and_print("ERROR: problem handling [%s]: %s\n", name, failure_text(e));
      throw;
    }
  }
  return out;
}

// The dialogues the queued D actions produce, compiled as the DLG files
// would be but never saved.
std::vector<dlg::dlg> compile_d_arguments(cli::run_sessions& s) {
  std::vector<dlg::dlg> out;
  if (cli::compile_queued_dialogues(s))
    for (const dlg::dlg* d : s.compile.dialogues.in_order())
      out.push_back(*d);
  dc::reset_dialogue_compiler(s.compile);
  return out;
}

// Puts the run's new strings back as they were when it was made: the strings
// of graphed D files are shown, never added to the string tables.
class keep_new_strings {
 public:
  explicit keep_new_strings(load::pending_strings& kept) : kept_(kept), saved_(kept) {}
  ~keep_new_strings() { kept_ = std::move(saved_); }
  keep_new_strings(const keep_new_strings&) = delete;
  keep_new_strings& operator=(const keep_new_strings&) = delete;

 private:
  load::pending_strings& kept_;
  load::pending_strings saved_;
};

std::optional<std::string> dot_program() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    const std::string candidate = (dir.empty() ? "." : dir) + "/dot";
    if (::access(candidate.c_str(), X_OK) == 0 && !util::is_directory(candidate))
      return candidate;
    if (colon == std::string_view::npos)
      return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Runs `dot -Tsvg` on `dot_file` into a temporary file that replaces `svg`
// once complete; a failure is a warning.
void render_svg(const std::string& dot, const std::string& dot_file, const std::string& svg) {
  const std::string temp = svg + ".tmp";
  const char* argv[] = {dot.c_str(), "-Tsvg", "-o", temp.c_str(), dot_file.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  std::fflush(nullptr);
  const int spawned =
      ::posix_spawn(&pid, dot.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
  if (spawned != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::remove(temp.c_str());
    log_and_print("WARNING: dot could not render [%s]\n", dot_file);
    return;
  }
  if (std::rename(temp.c_str(), svg.c_str()) != 0) {
    std::remove(temp.c_str());
    log_and_print("WARNING: could not write [%s]\n", svg);
    return;
  }
  log_and_print("[%s] rendered\n", svg);
}

// The lines that say a graph is written and what it found, for one write to
// the screen.
std::string graph_report(const graph_dialogue& d, const std::string& path,
                         const graph_findings& found) {
  const dlg::dlg_view& rows = d.rows;
  std::string report = util::format("[%s] written: %d states, %d transitions\n", path,
                                    rows.states.size(), rows.transitions.size());
  for (const std::int32_t n : found.unreachable) {
    report.append("[").append(rows.name).append(".DLG] state ");
    append_number(report, n);
    report += " is unreachable\n";
  }
  for (const missing_target& m : found.missing)
    report +=
        util::format("[%s.DLG] state %d transition %d leads to missing state %s of [%s.DLG]\n",
                     rows.name, m.state, m.transition, m.target, m.dialogue);
  return report;
}

// Writes the graph of `d` to `path` through `graph`, a buffer kept from one
// graph to the next.
void write_one_graph(graph_writer& writer, const graph_dialogue& d, const std::string& path,
                     std::string& graph) {
  try {
    graph_findings found;
    writer.write(d, graph, found);
    auto out = util::open_for_writing(path, false);
    out->write(graph);
    out->close();
    util::log_and_print_text(graph_report(d, path, found));
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem creating [%s] from [%s.DLG]: %s\n", path, d.rows.name,
                  failure_text(e));
    throw;
  }
}

}  // namespace

void graph_dialogues(cli::run_sessions& s, const cli::run_config& cfg) {
  load::game& g = s.game;
  const keep_new_strings strings(s.strings.pending);
  const std::vector<dlg_image> loaded = load_dlg_arguments(g, cfg);
  const std::vector<dlg::dlg> compiled = compile_d_arguments(s);
  run_dialogues run;
  for (const dlg::dlg& d : compiled)  // a compiled dialogue wins over its DLG argument
    run.add(d);
  for (const dlg_image& image : loaded) {
    dlg::dlg_view rows;
    dlg::read_dlg_view(image.name, image.bytes, rows);
    run.add(std::move(rows));
  }
  run.index_targets();
  game_texts texts(g, s.strings.pending);
  std::optional<std::string> dot;
  if (cfg.graph_svg) {
    dot = dot_program();
    if (!dot)
      log_and_print(
          "WARNING: --graph-svg needs the dot program of Graphviz, which is not installed: "
          "only the .dot files are written\n");
  }
  graph_writer writer(run, texts);
  std::string graph;
  for (const graph_dialogue& d : run.in_order()) {
    const std::string base = cfg.out_dir + "/" + d.rows.name;
    write_one_graph(writer, d, base + ".dot", graph);
    if (dot)
      render_svg(*dot, base + ".dot", base + ".svg");
  }
}

}  // namespace tavik::graph
