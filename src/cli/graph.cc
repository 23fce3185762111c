#include "cli/graph.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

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
  if (by_name_.emplace(d.name, &d).second)
    order_.push_back(&d);
}

const dlg::dlg* run_dialogues::find(std::string_view name) const {
  const auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : it->second;
}

void run_dialogues::index_targets() {
  reached_.clear();
  for (const dlg::dlg* d : order_)
    reached_[d->name].assign(d->states.size(), false);
  for (const dlg::dlg* d : order_)
    for (const dlg::state_ptr& s : d->states)
      for (const dlg::transition_ptr& t : s->transitions) {
        const auto* a = std::get_if<dlg::absolute>(&t->next);
        if (a == nullptr)
          continue;
        const auto it = reached_.find(a->dialogue);
        if (it != reached_.end() && a->state >= 0 &&
            static_cast<std::size_t>(a->state) < it->second.size())
          it->second[static_cast<std::size_t>(a->state)] = true;
      }
}

bool run_dialogues::reached(std::string_view name, std::int32_t state) const {
  const auto it = reached_.find(std::string(name));
  return it != reached_.end() && state >= 0 &&
         static_cast<std::size_t>(state) < it->second.size() &&
         it->second[static_cast<std::size_t>(state)];
}

// ---- Text -------------------------------------------------------------------------

namespace {

// The characters of Windows-1252 at 0x80-0x9F; 0 where the code page has none.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_high_byte(std::string& out, unsigned char c) {
  const unsigned code = c < 0xA0 ? kCp1252High[c - 0x80] : c;
  if (code == 0)
    out += util::format("\\\\x%02X", static_cast<unsigned>(c));
  else
    out += "&#" + std::to_string(code) + ";";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Bytes that stand for themselves in a quoted dot string.
bool is_plain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '&';
}

std::string dot_escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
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
      out += util::format("\\\\x%02X", static_cast<unsigned>(c));
    else if (c >= 0x80)
      append_high_byte(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string first_words(std::string_view text, std::size_t limit) {
  std::string line;
  line.reserve(std::min(text.size(), limit + 1));
  for (std::size_t i = 0; i < text.size();) {
    if (is_blank(text[i])) {
      if (!line.empty() && line.back() != ' ')
        line += ' ';
      ++i;
      continue;
    }
    // A word, or as much of it as can matter: once a word byte lies past the
    // limit, the line is cut at or before the limit and the rest of the text
    // cannot change it.
    std::size_t end = i + 1;
    while (end < text.size() && !is_blank(text[end]))
      ++end;
    const std::size_t room = line.size() <= limit ? limit + 1 - line.size() : 1;
    line.append(text.substr(i, std::min(end - i, room)));
    if (line.size() > limit)
      break;
    i = end;
  }
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  if (line.size() <= limit)
    return line;
  std::size_t cut = line.rfind(' ', limit);
  if (cut == std::string::npos || cut == 0)
    cut = limit;
  return line.substr(0, cut) + "...";
}

// ---- One graph --------------------------------------------------------------------

namespace {

constexpr std::size_t kSayWords = 48;
constexpr std::size_t kReplyWords = 36;
constexpr std::size_t kScriptWords = 40;
constexpr std::size_t kScriptLines = 3;

// The lines of a script text, each cut short, at most kScriptLines of them.
std::vector<std::string> script_lines(std::string_view script) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find_first_of("\r\n", at);
    if (end == std::string_view::npos)
      end = script.size();
    std::string line = first_words(script.substr(at, end - at), kScriptWords);
    if (!line.empty()) {
      if (lines.size() == kScriptLines) {
        lines.back() += " ...";
        break;
      }
      lines.push_back(std::move(line));
    }
    at = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty())
      out += '\n';
    out += l;
  }
  return out;
}

bool is_state_number(const std::string& label, std::size_t index) {
  return label == std::to_string(index);
}

// The label of a state: its number (and its D label, when it has one a
// reader chose), its weight and trigger, the first words of its text.
std::string state_label(const dlg::dlg_state& s, std::size_t index, const string_text& text,
                        bool unreachable) {
  std::vector<std::string> lines;
  std::string head = std::to_string(index);
  if (!is_state_number(s.label, index) && !s.label.empty() && s.label[0] != '!')
    head += " (" + s.label + ")";
  if (s.weight)
    head += "  weight " + std::to_string(*s.weight);
  lines.push_back(head);
  for (std::string& l : script_lines(s.state_trigger))
    lines.push_back("IF " + l);
  lines.push_back("\"" + first_words(text(s.say_text), kSayWords) + "\"");
  if (unreachable)
    lines.push_back("unreachable");
  return join_lines(lines);
}

std::string edge_label(const dlg::dlg_transition& t, const string_text& text) {
  std::vector<std::string> lines;
  lines.push_back(t.reply_text ? first_words(text(*t.reply_text), kReplyWords) : "(no reply)");
  if (t.action) {
    const std::vector<std::string> action = script_lines(*t.action);
    lines.push_back("DO " + (action.empty() ? std::string() : action.front()) +
                    (action.size() > 1 ? " ..." : ""));
  }
  if (t.journal_text)
    lines.push_back("JOURNAL " + first_words(text(*t.journal_text), kReplyWords));
  return join_lines(lines);
}

// Where an edge goes, as a node id of the graph.
struct edge_end {
  std::string id;
  std::optional<missing_target> missing;
};

// Builds the graph's text: the nodes of other dialogues and the missing
// nodes are collected while the edges are written, then placed after the
// dialogue's own cluster.
class graph_writer {
 public:
  graph_writer(const dlg::dlg& d, const run_dialogues& run, const string_text& text)
      : d_(d), run_(run), text_(text) {}

  std::string write(graph_findings& found) {
    std::string edges;
    for (std::size_t i = 0; i < d_.states.size(); ++i)
      for (std::size_t j = 0; j < d_.states[i]->transitions.size(); ++j)
        write_edge(edges, i, j, found);
    std::string out =
        "digraph dialogue {\n"
        "  graph [fontname=\"Helvetica\"];\n"
        "  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10];\n"
        "  edge [fontname=\"Helvetica\", fontsize=9];\n";
    write_own_states(out, found);
    write_foreign_states(out);
    write_other_nodes(out);
    out += edges;
    out += "}\n";
    return out;
  }

 private:
  void write_own_states(std::string& out, graph_findings& found) const {
    out += "  subgraph cluster_self {\n    label=\"" + dot_escaped(d_.name) + "\";\n";
    for (std::size_t i = 0; i < d_.states.size(); ++i) {
      const dlg::dlg_state& s = *d_.states[i];
      const auto n = static_cast<std::int32_t>(i);
      const bool unreachable = s.state_trigger.empty() && !run_.reached(d_.name, n);
      if (unreachable)
        found.unreachable.push_back(n);
      out += "    s" + std::to_string(i) + " [label=\"" +
             dot_escaped(state_label(s, i, text_, unreachable)) + "\"";
      if (unreachable)
        out += ", style=\"rounded,filled\", fillcolor=lightgrey";
      else if (!s.state_trigger.empty())
        out += ", penwidth=2";
      out += "];\n";
    }
    out += "  }\n";
  }

  // States of other dialogues of the run, each dialogue in its cluster;
  // states of dialogues outside the run as plain dashed nodes.
  void write_foreign_states(std::string& out) const {
    for (std::size_t k = 0; k < foreign_names_.size(); ++k) {
      const std::string& name = foreign_names_[k];
      const dlg::dlg* other = run_.find(name);
      const auto& states = foreign_states_.at(k);
      if (other == nullptr) {
        for (const std::int32_t n : states)
          out += "  " + foreign_id(k, n) + " [label=\"" +
                 dot_escaped(name + " " + std::to_string(n)) + "\", style=\"rounded,dashed\"];\n";
        continue;
      }
      out += "  subgraph cluster_x" + std::to_string(k) + " {\n    label=\"" + dot_escaped(name) +
             "\";\n";
      for (const std::int32_t n : states) {
        const auto i = static_cast<std::size_t>(n);
        out += "    " + foreign_id(k, n) + " [label=\"" +
               dot_escaped(state_label(*other->states[i], i, text_, false)) + "\"];\n";
      }
      out += "  }\n";
    }
  }

  void write_other_nodes(std::string& out) const {
    for (const auto& [id, label] : missing_nodes_)
      out += "  " + id + " [label=\"" + dot_escaped(label) +
             "\", color=red, fontcolor=red, style=\"rounded,bold\"];\n";
    if (has_exit_)
      out += "  exit [label=\"EXIT\", shape=doublecircle, fontsize=9];\n";
  }

  void write_edge(std::string& edges, std::size_t i, std::size_t j, graph_findings& found) {
    const dlg::dlg_transition& t = *d_.states[i]->transitions[j];
    edge_end end = target_of(t.next);
    if (end.missing) {
      end.missing->state = static_cast<std::int32_t>(i);
      end.missing->transition = static_cast<std::int32_t>(j);
      found.missing.push_back(std::move(*end.missing));
    }
    edges += "  s" + std::to_string(i) + " -> " + end.id + " [label=\"" +
             dot_escaped(edge_label(t, text_)) + "\"";
    if (t.trigger)
      edges += ", style=dashed";
    if (end.missing)
      edges += ", color=red";
    edges += "];\n";
  }

  edge_end target_of(const dlg::transition_target& next) {
    if (std::holds_alternative<dlg::exit_target>(next)) {
      has_exit_ = true;
      return {"exit", std::nullopt};
    }
    if (const auto* a = std::get_if<dlg::absolute>(&next))
      return absolute_target(*a);
    // A label the compiler left unresolved: there is no state to draw.
    const auto& [dialogue, label] =
        std::holds_alternative<dlg::symbolic>(next)
            ? std::pair{std::get<dlg::symbolic>(next).dialogue, std::get<dlg::symbolic>(next).label}
            : std::pair{std::get<dlg::copy_trans>(next).dialogue,
                        std::get<dlg::copy_trans>(next).label};
    return missing_end(dialogue, label);
  }

  edge_end absolute_target(const dlg::absolute& a) {
    const bool self = a.dialogue == d_.name;
    const dlg::dlg* target = self ? &d_ : run_.find(a.dialogue);
    const bool exists = a.state >= 0 && target != nullptr &&
                        static_cast<std::size_t>(a.state) < target->states.size();
    if (target != nullptr && !exists)
      return missing_end(a.dialogue, std::to_string(a.state));
    if (self)
      return {"s" + std::to_string(a.state), std::nullopt};
    const std::size_t k = foreign_index(a.dialogue);
    foreign_states_[k].insert(a.state);
    return {foreign_id(k, a.state), std::nullopt};
  }

  edge_end missing_end(const std::string& dialogue, const std::string& target) {
    const std::string label = dialogue + " " + target + "\nmissing";
    auto it = missing_ids_.find(label);
    if (it == missing_ids_.end()) {
      it = missing_ids_.emplace(label, "m" + std::to_string(missing_ids_.size())).first;
      missing_nodes_.emplace_back(it->second, label);
    }
    return {it->second, missing_target{0, 0, dialogue, target}};
  }

  std::size_t foreign_index(const std::string& name) {
    const auto [it, added] = foreign_index_.emplace(name, foreign_names_.size());
    if (added) {
      foreign_names_.push_back(name);
      foreign_states_.emplace_back();
    }
    return it->second;
  }

  static std::string foreign_id(std::size_t k, std::int32_t n) {
    return "x" + std::to_string(k) + "_" + std::to_string(n);
  }

  const dlg::dlg& d_;
  const run_dialogues& run_;
  const string_text& text_;
  std::map<std::string, std::size_t> foreign_index_;
  std::vector<std::string> foreign_names_;  // in order of first use
  std::vector<std::set<std::int32_t>> foreign_states_;
  std::map<std::string, std::string> missing_ids_;                  // label -> id
  std::vector<std::pair<std::string, std::string>> missing_nodes_;  // id, label
  bool has_exit_ = false;
};

}  // namespace

std::string dot_graph(const dlg::dlg& d, const run_dialogues& run, const string_text& text,
                      graph_findings& found) {
  return graph_writer(d, run, text).write(found);
}

// ---- The --graph step --------------------------------------------------------------

namespace {

// What a string shows: the game's text, or that of a new string this run
// has queued; "#N" for a number neither holds.
string_text game_text(const load::game& g, const load::pending_strings& new_strings) {
  return [&g, &new_strings](const dlg::tlk_string& s) -> std::string {
    if (const auto* tra = std::get_if<dlg::tra_ref>(&s))
      return "@" + std::to_string(tra->number);
    if (const auto* local = std::get_if<dlg::local_string>(&s))
      return local->pair().male_text;
    const std::int32_t n = std::get<dlg::strref>(s).number;
    if (n >= 0 && static_cast<std::size_t>(n) < g.dialog.size())
      return std::string(g.dialog.text(static_cast<std::size_t>(n)));
    // Pending strings are numbered in list order, from the first one's number.
    const auto& pending = new_strings.list();
    if (!pending.empty() && n >= pending.front().strref) {
      const auto i = static_cast<std::size_t>(n - pending.front().strref);
      if (i < pending.size() && pending[i].strref == n)
        return pending[i].pair.male_text;
    }
    return "#" + std::to_string(n);
  };
}

std::vector<dlg::dlg> load_dlg_arguments(load::game& g, const cli::run_config& cfg) {
  std::vector<dlg::dlg> out;
  for (const auto& [name, ext] : cfg.dlg_files) {
    try {
      const load::resource r = load::load_resource(g, true, name, ext);
      out.push_back(dlg::load_dlg(util::base_name(name), r.bytes));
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

void report_findings(const dlg::dlg& d, const graph_findings& found) {
  for (const std::int32_t n : found.unreachable)
    log_and_print("[%s.DLG] state %d is unreachable\n", d.name, n);
  for (const missing_target& m : found.missing)
    log_and_print("[%s.DLG] state %d transition %d leads to missing state %s of [%s.DLG]\n", d.name,
                  m.state, m.transition, m.target, m.dialogue);
}

void write_one_graph(const dlg::dlg& d, const run_dialogues& run, const string_text& text,
                     const std::string& path) {
  try {
    graph_findings found;
    const std::string graph = dot_graph(d, run, text, found);
    auto out = util::open_for_writing(path, false);
    out->write(graph);
    out->close();
    std::size_t transitions = 0;
    for (const dlg::state_ptr& s : d.states)
      transitions += s->transitions.size();
    log_and_print("[%s] written: %d states, %d transitions\n", path, d.states.size(), transitions);
    report_findings(d, found);
  } catch (const std::exception& e) {
    log_and_print("ERROR: problem creating [%s] from [%s.DLG]: %s\n", path, d.name,
                  failure_text(e));
    throw;
  }
}

}  // namespace

void graph_dialogues(cli::run_sessions& s, const cli::run_config& cfg) {
  load::game& g = s.game;
  const keep_new_strings strings(s.strings.pending);
  const std::vector<dlg::dlg> loaded = load_dlg_arguments(g, cfg);
  const std::vector<dlg::dlg> compiled = compile_d_arguments(s);
  run_dialogues run;
  for (const dlg::dlg& d : compiled)  // a compiled dialogue wins over its DLG argument
    run.add(d);
  for (const dlg::dlg& d : loaded)
    run.add(d);
  run.index_targets();
  const string_text text = game_text(g, s.strings.pending);
  std::optional<std::string> dot;
  if (cfg.graph_svg) {
    dot = dot_program();
    if (!dot)
      log_and_print(
          "WARNING: --graph-svg needs the dot program of Graphviz, which is not installed: "
          "only the .dot files are written\n");
  }
  for (const dlg::dlg* d : run.in_order()) {
    const std::string base = cfg.out_dir + "/" + d->name;
    write_one_graph(*d, run, text, base + ".dot");
    if (dot)
      render_svg(*dot, base + ".dot", base + ".svg");
  }
}

}  // namespace tavik::graph
