/*
 * Turns a list of parsed D actions into changed dialogues, kept in a table that lives in the
 * compile session. The table first receives the dialogues that actions create, then those they
 * name, loaded from the game. COPY_TRANS placeholders are replaced by real transitions next, the
 * actions are applied in list order, and finally strings and symbolic labels are resolved over the
 * whole table. Labels can wait until then because targets stay symbolic while states are still
 * being added. States and transitions are shared records, so a change made through one holder is
 * seen by the others.
 */
#include "dialogue/dc.h"

#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/regex.h"
#include "core/stats.h"
#include "dialogue/tra.h"
#include "resources/load.h"

namespace tavik::dc {

using dlg::state_ptr;
using dlg::transition_ptr;
using util::log_and_print;
using util::log_or_print;
namespace dp = dparser;

// ---- The table ----------------------------------------------------------------

bool dialogue_table::contains(const std::string& name) const { return index_.contains(name); }

// Returns nullptr for a name not in the table. The pointer stays good while other dialogues are
// added, because the table owns each one through its own allocation; clear() ends its life.
dlg::dlg* dialogue_table::find(const std::string& name) {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : order_[it->second].get();
}

const dlg::dlg* dialogue_table::find(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : order_[it->second].get();
}

// Adding a name that is already present overwrites that dialogue in place: it keeps its position
// in the order and its address, so pointers from find() then show the new content.
dlg::dlg& dialogue_table::add(dlg::dlg d) {
  // The index stores the position the new dialogue is about to take, which is the size of the list
  // before the push. The name is copied here, before `d` is moved from.
  const auto [it, added] = index_.emplace(d.name, order_.size());
  if (!added) {
    *order_[it->second] = std::move(d);
    return *order_[it->second];
  }
  order_.push_back(std::make_unique<dlg::dlg>(std::move(d)));
  return *order_.back();
}

std::vector<dlg::dlg*> dialogue_table::in_order() {
  std::vector<dlg::dlg*> all;
  all.reserve(order_.size());
  for (const auto& d : order_)
    all.push_back(d.get());
  return all;
}

// Both containers must be emptied together, since the index holds positions in the list.
void dialogue_table::clear() {
  index_.clear();
  order_.clear();
}

// Moves the actions to the end of the queue, so several calls keep their order. Nothing is
// compiled here.
void queue_actions(compile_session& s, std::vector<dp::d_action> actions) {
  s.queued.insert(s.queued.end(), std::make_move_iterator(actions.begin()),
                  std::make_move_iterator(actions.end()));
}

// Drops the dialogues and the waiting actions only. The label generator is left alone, so fresh
// labels go on from where they were.
void reset_dialogue_compiler(compile_session& s) {
  s.dialogues.clear();
  s.queued.clear();
}

// ---- Finding states -------------------------------------------------------------

namespace {

// A label with the integer syntax of the parser, wrapped to 32 bits.
std::optional<std::int32_t> numeric_label(const std::string& label) {
  const auto n = parsing::integer_of_text(label);
  if (!n)
    return std::nullopt;
  // Going through unsigned types keeps the low 32 bits: 4294967295 becomes -1 and 4294967296
  // becomes 0. Callers that index states must therefore check for negative results too.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n)));
}

[[noreturn]] void cannot_resolve() { throw Failure("cannot resolve label"); }

// Where each label of one dialogue stands: its first state and how many
// states carry it.
struct label_entry {
  std::int32_t first = 0;
  std::int32_t count = 0;
};
// Keyed by views of the states' own labels: an index is used only while no
// state of its dialogue is added, dropped or relabelled.
using label_index = std::unordered_map<std::string_view, label_entry>;

label_index index_labels(const dlg::dlg& d) {
  label_index index;
  index.reserve(d.states.size());
  for (std::size_t i = 0; i < d.states.size(); ++i) {
    // try_emplace leaves an existing entry untouched, so `first` stays at the earliest state while
    // the count grows. Labels a, b, a give a: first 0, count 2 and b: first 1, count 1.
    auto [it, added] = index.try_emplace(d.states[i]->label, label_entry{static_cast<int>(i), 0});
    ++it->second.count;
  }
  return index;
}

// One pass without building an index, for single lookups made while actions are still changing the
// states. It gives the same entry as index_labels would; a count of 0 means the label was not
// found.
label_entry count_label(const dlg::dlg& d, const std::string& label) {
  label_entry e;
  for (std::size_t i = 0; i < d.states.size(); ++i) {
    if (d.states[i]->label != label)
      continue;
    if (e.count == 0)
      e.first = static_cast<std::int32_t>(i);
    ++e.count;
  }
  return e;
}

// The messages and result of find_state once the label's entry is known.
std::int32_t state_of_entry(const dlg::dlg& d, const std::string& label, label_entry e) {
  // Checked before anything else, so a label carried by two states is an error even when it is
  // also a number.
  if (e.count > 1) {
    log_and_print("ERROR: internal label [%s] appears %d times in processed DLG [%s]\n", label,
                  e.count, d.name);
    cannot_resolve();
  }
  // A state carrying the label wins over reading the label as a number: if the state at index 2 is
  // labelled "7", then "7" means state 2, not state 7.
  if (e.count == 1)
    return e.first;
  // A number that no state carries is taken as a state index and returned without a range check.
  // Each caller that uses it to reach a state has to compare it with the number of states.
  if (const auto n = numeric_label(label)) {
    log_and_print("WARNING: internal label [%s] not found in processed DLG [%s]\n", label, d.name);
    return *n;
  }
  std::string known = util::format(
      "ERROR: Cannot resolve internal symbolic label [%s] for DLG [%s]\nKnown labels:", label,
      d.name);
  for (const auto& s : d.states)
    known += " " + s->label;
  known += "\n";
  log_and_print("%s", known);
  cannot_resolve();
}

// For a dialogue that is not in the table there are no labels to search, so only a number can be
// accepted, and it is returned as it stands.
std::int32_t external_state(const std::string& name, const std::string& label) {
  if (const auto n = numeric_label(label))
    return *n;
  log_and_print("ERROR: Cannot resolve external symbolic label [%s] for DLG [%s]\n", label, name);
  cannot_resolve();
}

// find_state with one label index per dialogue, built on first use. Valid
// while no dialogue of the table gains, loses or relabels a state.
class state_finder {
 public:
  explicit state_finder(const dialogue_table& table) : table_(table) {}
  std::int32_t find(const std::string& name, const std::string& label) {
    const dlg::dlg* d = table_.find(name);
    if (d == nullptr)
      return external_state(name, label);
    // Indexes are keyed by the dialogue's address, which the table keeps stable. The index is
    // built once per dialogue, however many transitions point into it.
    auto it = indexes_.find(d);
    if (it == indexes_.end())
      it = indexes_.emplace(d, index_labels(*d)).first;
    // A missing label becomes an empty entry with count 0, which leads state_of_entry to the
    // numeric fallback or the error listing the known labels.
    const auto e = it->second.find(label);
    return state_of_entry(*d, label, e == it->second.end() ? label_entry{} : e->second);
  }

 private:
  const dialogue_table& table_;
  std::unordered_map<const dlg::dlg*, label_index> indexes_;
};

// Rewrites symbolic targets in place. The new target is fully built before it is assigned, so
// `sym`, which points into the old one, is still readable. A transition shared by two states is
// already absolute at the second visit and is skipped.
void resolve_labels_with(dlg::dlg& d, state_finder& finder) {
  for (const auto& s : d.states)
    for (const auto& t : s->transitions)
      if (const auto* sym = std::get_if<dlg::symbolic>(&t->next))
        t->next = dlg::absolute{sym->dialogue, finder.find(sym->dialogue, sym->label)};
}

}  // namespace

std::int32_t find_state(const dialogue_table& table, const std::string& name,
                        const std::string& label) {
  const dlg::dlg* d = table.find(name);
  if (d == nullptr)
    return external_state(name, label);
  return state_of_entry(*d, label, count_label(*d, label));
}

// The finder lives for this call only, so its views of the labels cannot outlast a later change to
// the table.
void resolve_labels(const dialogue_table& table, dlg::dlg& d) {
  state_finder finder(table);
  resolve_labels_with(d, finder);
}

// Meant to run after labels and placeholders are resolved: it throws at the first transition
// target that is still symbolic or still a COPY_TRANS.
void check_resolved(const dlg::dlg& d) {
  const auto check_target = [](const dlg::transition_target& t) {
    if (std::holds_alternative<dlg::symbolic>(t))
      throw Failure("emit_dlg symbolic transition");
    if (std::holds_alternative<dlg::copy_trans>(t))
      throw Failure("unresolved COPY_TRANS");
  };
  for (const auto& s : d.states) {
    dlg::tlk_ify(s->say_text);
    for (const auto& t : s->transitions) {
      if (t->reply_text)
        dlg::tlk_ify(*t->reply_text);
      if (t->journal_text)
        dlg::tlk_ify(*t->journal_text);
      check_target(t->next);
    }
  }
}

// ---- Loading ----------------------------------------------------------------------

dlg::dlg get_dlg(const compile_session& s, const game_services& game, const std::string& name) {
  // The returned dialogue still shares its state records with the table, so changing a state
  // through it changes the table's dialogue as well. A dialogue loaded from the game here is not
  // added to the table.
  if (const dlg::dlg* d = s.dialogues.find(name))
    return *d;
  return game.load(name);
}

// Does nothing for a dialogue already in the table, so changes made by earlier actions are never
// overwritten by a fresh load.
void ensure_dlg_loaded(compile_session& s, const game_services& game, const std::string& name) {
  if (s.dialogues.contains(name))
    return;
  dlg::dlg d = game.load(name);
  // Saving the empty stand-in of a damaged image, with the action's
  // changes, would replace every state of the real file.
  if (d.damaged)
    throw Failure("[" + d.name + ".DLG] is damaged: not changing it");
  s.dialogues.add(std::move(d));
}

// ---- COPY_TRANS -------------------------------------------------------------------

namespace {

// The most transitions one state may reach while a placeholder is being expanded, 65536. The
// session's copy limit bounds the total over all states instead.
constexpr std::size_t kMaxTransitions = 1 << 16;

// The counter is raised before the comparison, so exactly `copy_limit` copies succeed and the next
// one throws. Copies made for placeholders and for CHAIN3 endings count together.
transition_ptr counted_copy(compile_session& s, const dlg::dlg_transition& t) {
  if (++s.copies_made > s.copy_limit)
    throw Failure(util::format("more than %d transitions copied in one compilation",
                               static_cast<std::int64_t>(s.copy_limit)));
  return dlg::copy_transition(t);
}

void append_copies_of_state(compile_session& s, const game_services& game,
                            const dlg::copy_trans& ct, std::vector<transition_ptr>& out) {
  // The table's dialogue is read in place; copying it would cost a pass over
  // its states for every placeholder.
  std::optional<dlg::dlg> loaded;
  // `found` points either into the table or into `loaded`, which is declared outside the branch so
  // that it lives as long as the source is read.
  const dlg::dlg* found = s.dialogues.find(ct.dialogue);
  if (found == nullptr)
    found = &loaded.emplace(game.load(ct.dialogue));
  const dlg::dlg& source = *found;
  // The label is looked up in the table, not in `source`. From a dialogue loaded just for this
  // copy, a state can therefore be named by number only.
  const std::int32_t i = find_state(s.dialogues, ct.dialogue, ct.label);
  if (i < 0 || static_cast<std::size_t>(i) >= source.states.size())
    throw Failure(util::format("COPY_TRANS state %d of [%s] out of range 0-%d", i, ct.dialogue,
                               static_cast<int>(source.states.size())));
  // The source state's list is copied as it stands. If it still contains a COPY_TRANS, the copy
  // contains one too, since expansion goes one level deep.
  const auto& copied = source.states[static_cast<std::size_t>(i)]->transitions;
  // States that copy each other twice over double at every step: a short D
  // text could otherwise ask for more transitions than memory holds.
  if (out.size() + copied.size() > kMaxTransitions)
    throw Failure(util::format("COPY_TRANS of [%s] %s: more than %d transitions in one state",
                               ct.dialogue, ct.label, static_cast<int>(kMaxTransitions)));
  for (const auto& t : copied)
    out.push_back(counted_copy(s, *t));
}

}  // namespace

std::vector<transition_ptr> expand_copy_trans(compile_session& s, const game_services& game,
                                              const std::vector<transition_ptr>& transitions) {
  try {
    // Results are collected in a separate list, so a state that copies itself reads its old
    // transitions throughout. Ordinary transitions keep their records; a placeholder is dropped
    // with its own trigger and action, and new copies take its place.
    std::vector<transition_ptr> out;
    out.reserve(transitions.size());
    for (const auto& t : transitions) {
      if (const auto* ct = std::get_if<dlg::copy_trans>(&t->next))
        append_copies_of_state(s, game, *ct, out);
      else
        out.push_back(t);
    }
    return out;
  } catch (const std::exception&) {
    // Only adds context to the output; the rethrow passes the original exception on unchanged.
    log_and_print("ERROR: Cannot process COPY_TRANS\n");
    throw;
  }
}

namespace {

bool has_copy_trans(const std::vector<transition_ptr>& transitions) {
  for (const auto& t : transitions)
    if (std::holds_alternative<dlg::copy_trans>(t->next))
      return true;
  return false;
}

void expand_in_place(compile_session& s, const game_services& game,
                     std::vector<transition_ptr>& transitions) {
  // Lists without a placeholder are left as they are. Otherwise the list is replaced only after
  // the expansion has succeeded, so a failure leaves it whole.
  if (has_copy_trans(transitions))
    transitions = expand_copy_trans(s, game, transitions);
}

void expand_states(compile_session& s, const game_services& game,
                   const std::vector<state_ptr>& states) {
  for (const auto& state : states)
    expand_in_place(s, game, state->transitions);
}

// Pass 3. States are records shared with the table, so expanding them in
// place is what later copies of the same state see.
void expand_action(compile_session& s, const game_services& game, dp::d_action& action) {
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        // For a chain only the ending can hold placeholders to expand here: the transitions
        // between its lines do not exist until apply_chain3 makes them, with symbolic targets.
        if constexpr (std::is_same_v<A, dp::create_dlg>)
          expand_states(s, game, a.dialogue.states);
        else if constexpr (std::is_same_v<A, dp::append_states> ||
                           std::is_same_v<A, dp::replace_states>)
          expand_states(s, game, a.states);
        else if constexpr (std::is_same_v<A, dp::extend_bottom> ||
                           std::is_same_v<A, dp::extend_top>)
          expand_in_place(s, game, a.transitions);
        else if constexpr (std::is_same_v<A, dp::chain3>)
          expand_in_place(s, game, a.ending);
      },
      action);
}

// ---- Preprocessing -------------------------------------------------------------------

void add_created(dialogue_table& table, dp::create_dlg& c) {
  const std::string& name = c.dialogue.name;
  // dialogue_table::add would silently overwrite, so the check has to come first. It catches a
  // second BEGIN in one list as well as a dialogue left in the session by an earlier compilation.
  if (table.contains(name)) {
    log_and_print("BEGIN %s when %s is already loaded/created\n", name, name);
    log_and_print("(you should say BEGIN %s exactly once and before APPEND %s, etc.)\n", name,
                  name);
    throw Failure("invalid D file");
  }
  log_or_print("Adding %s to internal list of available DLGs\n", name);
  // The table gets a copy of the dialogue that shares its state records with the action. That is
  // why expanding the action's states later also changes the table's dialogue.
  table.add(c.dialogue);
}

// Every dialogue an action works on (not the targets it only points to).
std::vector<std::string> named_dialogues(const dp::d_action& action) {
  return std::visit(
      [](const auto& a) -> std::vector<std::string> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, dp::create_dlg>) {
          // Created dialogues are already in the table when this is asked, so they need no
          // loading.
          return {};
        } else if constexpr (std::is_same_v<A, dp::chain2>) {
          // A chain adds states to the dialogues of its speakers, so those must be present besides
          // the one it starts from. Repeated names do no harm, as loading skips what the table
          // holds.
          std::vector<std::string> names{a.dialogue};
          for (const auto& line : a.lines)
            names.push_back(line.speaker);
          return names;
        } else if constexpr (std::is_same_v<A, dp::chain3>) {
          std::vector<std::string> names{a.dialogue};
          for (const auto& line : a.lines)
            names.push_back(line.speaker);
          return names;
        } else {
          return {a.dialogue};
        }
      },
      action);
}

void preprocess(compile_session& s, const game_services& game, std::vector<dp::d_action>& actions) {
  // Creation goes over the whole list before anything is loaded. An APPEND placed before the BEGIN
  // of its dialogue thus finds the created one instead of asking the game for it.
  stats::stats_time("preprocess", [&] {
    for (auto& action : actions)
      if (auto* c = std::get_if<dp::create_dlg>(&action))
        add_created(s.dialogues, *c);
  });
  stats::stats_time("preprocess", [&] {
    for (const auto& action : actions)
      for (const auto& name : named_dialogues(action))
        ensure_dlg_loaded(s, game, name);
  });
}

// ---- Applying actions ------------------------------------------------------------------

dlg::dlg& table_dialogue(dialogue_table& table, const std::string& name) {
  dlg::dlg* d = table.find(name);
  // preprocess has put the dialogues that actions work on into the table, so this throws only when
  // that step was left out or missed a name.
  if (d == nullptr)
    throw Not_found();
  return *d;
}

// The state that `label` names, for the actions that cannot skip it.
dlg::dlg_state& existing_state(const dialogue_table& table, dlg::dlg& d, const std::string& label,
                               const char* action) {
  const std::int32_t i = find_state(table, d.name, label);
  // Needed because find_state passes numeric labels through unchecked: "-1" or a number past the
  // end would otherwise index outside the vector.
  if (i < 0 || static_cast<std::size_t>(i) >= d.states.size())
    throw Failure(util::format("%s: state %d of [%s] out of range 0-%d", action, i, d.name,
                               static_cast<int>(d.states.size())));
  return *d.states[static_cast<std::size_t>(i)];
}

// New states go to the end, so the indexes of existing states, which numeric labels rely on, do
// not move.
void apply_append(dialogue_table& table, const dp::append_states& a) {
  auto& d = table_dialogue(table, a.dialogue);
  d.states.insert(d.states.end(), a.states.begin(), a.states.end());
}

// The label of each new state says which old state it replaces. Only the pointer in that slot
// changes, so the number and order of states stay the same. A number out of range is skipped with
// a warning, while an unknown symbolic label throws in find_state.
void apply_replace(dialogue_table& table, const dp::replace_states& a) {
  auto& d = table_dialogue(table, a.dialogue);
  for (const auto& s : a.states) {
    const std::int32_t i = find_state(table, d.name, s->label);
    const auto n = static_cast<std::int32_t>(d.states.size());
    if (i >= 0 && i < n)
      d.states[static_cast<std::size_t>(i)] = s;
    else
      log_or_print("WARNING: REPLACE %d out of range 0-%d\n", i, n);
  }
}

// The transitions T of a state extended by N at position p (0 when written
// without one): EXTEND_TOP puts N after the first p of T, EXTEND_BOTTOM
// before the last p.
std::vector<transition_ptr> extended(const std::vector<transition_ptr>& t,
                                     const std::vector<transition_ptr>& n, std::int32_t p, bool top,
                                     const char* keyword) {
  const auto count = static_cast<std::int32_t>(t.size());
  // Position 0 skips the checks, so a state without transitions can still be extended when no
  // position is given.
  if (p != 0) {
    if (p < 0)
      throw Failure(util::format("%s #position must be non-negative", keyword));
    if (count == 0)
      throw Failure(
          util::format("%s #position %d given for a state without transitions", keyword, p));
    if (p >= count) {
      log_or_print("WARNING: %s #position %d out of range 0-%d\n", keyword, p, count);
      // Brings the position back to the last valid one: with 4 transitions, position 9 becomes 3.
      p = count - 1;
    }
  }
  // With 4 transitions and position 1, the top form splits at 1 (T0 N T1 T2 T3) and the bottom
  // form at 3 (T0 T1 T2 N T3). Position 0 gives splits 0 and 4, so N comes first or last.
  const std::int32_t split = top ? p : count - p;
  std::vector<transition_ptr> out;
  out.reserve(t.size() + n.size());
  out.insert(out.end(), t.begin(), t.begin() + split);
  out.insert(out.end(), n.begin(), n.end());
  out.insert(out.end(), t.begin() + split, t.end());
  return out;
}

void apply_extend(dialogue_table& table, const std::string& name,
                  const std::vector<std::string>& labels, std::int32_t position,
                  const std::vector<transition_ptr>& transitions, bool top) {
  const char* keyword = top ? "EXTEND_TOP" : "EXTEND_BOTTOM";
  auto& d = table_dialogue(table, name);
  for (const auto& label : labels) {
    const std::int32_t i = find_state(table, d.name, label);
    const auto n = static_cast<std::int32_t>(d.states.size());
    if (i < 0 || i >= n) {
      log_or_print("WARNING: %s state #%d out of range 0-%d, SKIPPED\n", keyword, i, n);
      continue;
    }
    auto& state = *d.states[static_cast<std::size_t>(i)];
    // The same transition records go into every state named by the labels; they are not copied. A
    // later action that changes one of them through one state changes it for the others.
    state.transitions = extended(state.transitions, transitions, position, top, keyword);
  }
}

// The new trigger goes before the old one on a line of its own: adding "A()" to "B()" gives "A()",
// a line break, then "B()". A transition without a trigger gets the new one alone.
void apply_add_trans_trigger(dialogue_table& table, const dp::add_trans_trigger& a) {
  auto& d = table_dialogue(table, a.dialogue);
  for (const auto& label : a.labels)
    for (const auto& t : existing_state(table, d, label, "ADD_TRANS_TRIGGER").transitions)
      t->trigger = t->trigger ? a.trigger + "\r\n" + *t->trigger : a.trigger;
}

void apply_replace_state_trigger(dialogue_table& table, const dp::replace_state_trigger& a) {
  auto& d = table_dialogue(table, a.dialogue);
  for (const auto& label : a.labels)
    existing_state(table, d, label, "REPLACE_STATE_TRIGGER").state_trigger = a.trigger;
}

// A state's trigger is a plain string, not an optional one, so the line break is added even when
// the old trigger is empty.
void apply_add_state_trigger(dialogue_table& table, const dp::add_state_trigger& a) {
  auto& d = table_dialogue(table, a.dialogue);
  for (const auto& label : a.labels) {
    auto& s = existing_state(table, d, label, "ADD_STATE_TRIGGER");
    s.state_trigger = a.trigger + "\r\n" + s.state_trigger;
  }
}

// REPLACE_TRIGGER_TEXT rewrites state triggers and transition triggers;
// REPLACE_ACTION_TEXT transition actions. A transition shared by several
// states is rewritten once for each of them.
void apply_replace_text(dialogue_table& table, const std::string& name,
                        const std::string& expression, const std::string& templ, bool triggers) {
  const auto re = regex::pattern::compile(expression);
  auto& d = table_dialogue(table, name);
  for (const auto& s : d.states) {
    if (triggers)
      s->state_trigger = re.replace_all(s->state_trigger, templ);
    for (const auto& t : s->transitions) {
      // A missing trigger or action stays missing: the expression is not tried on it, even if it
      // would match empty text.
      auto& text = triggers ? t->trigger : t->action;
      if (text)
        *text = re.replace_all(*text, templ);
    }
  }
}

// ---- CHAIN2 and CHAIN3 -------------------------------------------------------------------

void apply_chain2(compile_session& s, const dp::chain2& a) {
  dialogue_table& table = s.dialogues;
  std::string label = a.entry_label;
  // Each state points at the label the next one will get. With entry label E and two lines, the
  // first state is E and leads to a fresh label L in the second speaker's dialogue; the second
  // state is L and leads to the exit. Without lines nothing is added.
  for (std::size_t k = 0; k < a.lines.size(); ++k) {
    const bool last = k + 1 == a.lines.size();
    const std::string next_dialogue = last ? a.exit_dialogue : a.lines[k + 1].speaker;
    const std::string next_label = last ? a.exit_label : s.labels.fresh();
    table_dialogue(table, a.lines[k].speaker)
        .states.push_back(dlg::make_chain_state(a.lines[k].text, label, next_dialogue, next_label));
    label = next_label;
  }
}

// Where the state of a chain line is found: the dialogue that holds it, which is the speaker, and
// its label there.
struct chain_pair {
  std::string speaker;
  std::string label;
};

// A key that is equal for two lines exactly when speaker, trigger, action and
// text are equal.
std::string line_key(const dp::chain_line& line) {
  std::string key = line.speaker;
  // Each part is preceded by its length. Without it, the parts "ab", "c" and "a", "bc" would run
  // together into the same key.
  const auto add = [&key](const std::string& part) {
    key += '\0';
    key += util::le32_bytes(static_cast<std::int32_t>(part.size()));
    key += part;
  };
  // The letter tells a missing trigger from one that is present but empty: the first adds an empty
  // part, the second adds "T". The same holds for the action.
  add(line.trigger ? "T" + *line.trigger : "");
  add(line.action ? "A" + *line.action : "");
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, dlg::local_string>) {
          add("L");
          add(s.pair().male_text);
          add(s.pair().male_sound);
          add(s.pair().female_text);
          add(s.pair().female_sound);
        } else {
          // The mark keeps the two numbered kinds of text apart when their numbers are equal.
          add(std::is_same_v<S, dlg::strref> ? "#" : "@");
          add(std::to_string(s.number));
        }
      },
      line.text);
  return key;
}

// For each line, the index of its (speaker, label) pair: every line gets a
// fresh label, in line order, and equal lines share the pair of the later one.
std::vector<std::size_t> chain_pairs(compile_session& s, const dp::chain3& a,
                                     std::vector<chain_pair>& pairs) {
  // `pairs` must come in empty, because line numbers are used as indexes into it. For lines X, Y,
  // X the last positions are 2 for X and 1 for Y, so the result is 2, 1, 2.
  std::unordered_map<std::string, std::size_t> last_of;
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < a.lines.size(); ++k) {
    pairs.push_back({a.lines[k].speaker, s.labels.fresh()});
    keys.push_back(line_key(a.lines[k]));
    last_of[keys.back()] = k;
  }
  std::vector<std::size_t> of_line;
  for (const auto& key : keys)
    of_line.push_back(last_of[key]);
  return of_line;
}

// The transitions of line k's state: to each following line up to and
// including the first without trigger, or, past the last line, copies of
// the ending transitions; all carry line k's action.
std::vector<transition_ptr> chain_transitions(compile_session& s, const dp::chain3& a,
                                              const std::vector<chain_pair>& pairs,
                                              const std::vector<std::size_t>& of_line,
                                              std::size_t k) {
  const auto& action = a.lines[k].action;
  std::vector<transition_ptr> out;
  for (std::size_t j = k + 1; j < a.lines.size(); ++j) {
    const auto& target = pairs[of_line[j]];
    auto t = dlg::make_transition(dlg::symbolic{target.speaker, target.label});
    t->trigger = a.lines[j].trigger;
    t->action = action;
    out.push_back(t);
    if (!a.lines[j].trigger)
      return out;
  }
  for (const auto& e : a.ending) {
    // Each line needs its own copies because the action is overwritten on them; with shared
    // records the last line's action would show on every line. The ending's own action is lost,
    // even when line k has none.
    auto t = counted_copy(s, *e);
    t->action = action;
    out.push_back(t);
  }
  return out;
}

// Hooks the chain into an existing state by one transition, placed after those already there. For
// variable V it requires Global("V","GLOBAL",0), followed by the first line's trigger if there is
// one, and its action sets V to 1, so the condition no longer holds afterwards.
void apply_interjection(dialogue_table& table, const dp::chain3& a, const chain_pair& first) {
  const std::string& v = *a.variable;
  const auto& first_trigger = a.lines.front().trigger;
  auto t = dlg::make_transition(dlg::symbolic{first.speaker, first.label});
  t->trigger = util::format("Global(\"%s\",\"GLOBAL\",0)%s", v,
                            first_trigger ? " " + *first_trigger : std::string());
  t->action = util::format("SetGlobal(\"%s\",\"GLOBAL\",1)", v);
  apply_extend(table, a.dialogue, {a.entry_label}, 0, {t}, false);
}

void apply_chain3(compile_session& s, const dp::chain3& a) {
  dialogue_table& table = s.dialogues;
  // Guards the uses of the first line below, which would read past the end of empty vectors.
  if (a.lines.empty())
    throw Failure(util::format("chain into [%s] %s has no lines", a.dialogue, a.entry_label));
  std::vector<chain_pair> pairs;
  const auto of_line = chain_pairs(s, a, pairs);
  // Without a variable the chain itself defines the entry state, so the first pair takes the
  // action's dialogue and label. This must happen before any transitions are built, as they copy
  // labels out of the pairs. With a variable, the entry label names an existing state and the
  // fresh label is kept.
  if (!a.variable)
    pairs[of_line[0]] = {a.dialogue, a.entry_label};
  for (std::size_t k = 0; k < a.lines.size(); ++k) {
    const auto& pair = pairs[of_line[k]];
    auto state =
        dlg::make_state(a.lines[k].text, pair.label, chain_transitions(s, a, pairs, of_line, k));
    // Only the first line's state takes the entry trigger, and the weight is set only together
    // with it.
    if (k == 0 && a.entry_trigger) {
      state->state_trigger = *a.entry_trigger;
      state->weight = a.entry_weight;
    }
    table_dialogue(table, pair.speaker).states.push_back(state);
  }
  if (a.variable)
    apply_interjection(table, a, pairs[of_line[0]]);
}

void apply_action(compile_session& s, const dp::d_action& action) {
  dialogue_table& table = s.dialogues;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // Nothing is left to do, since preprocess has already put the created dialogue into the
        // table. The chain of branches has no final else, so a new action type without a branch
        // here would be ignored without an error.
        if constexpr (std::is_same_v<A, dp::create_dlg>) {
        } else if constexpr (std::is_same_v<A, dp::append_states>) {
          apply_append(table, a);
        } else if constexpr (std::is_same_v<A, dp::replace_states>) {
          apply_replace(table, a);
        } else if constexpr (std::is_same_v<A, dp::extend_top>) {
          apply_extend(table, a.dialogue, a.labels, a.position, a.transitions, true);
        } else if constexpr (std::is_same_v<A, dp::extend_bottom>) {
          apply_extend(table, a.dialogue, a.labels, a.position, a.transitions, false);
        } else if constexpr (std::is_same_v<A, dp::replace_say>) {
          existing_state(table, table_dialogue(table, a.dialogue), a.label, "REPLACE_SAY")
              .say_text = a.text;
        } else if constexpr (std::is_same_v<A, dp::add_trans_trigger>) {
          apply_add_trans_trigger(table, a);
        } else if constexpr (std::is_same_v<A, dp::replace_state_trigger>) {
          apply_replace_state_trigger(table, a);
        } else if constexpr (std::is_same_v<A, dp::add_state_trigger>) {
          apply_add_state_trigger(table, a);
        } else if constexpr (std::is_same_v<A, dp::set_weight>) {
          existing_state(table, table_dialogue(table, a.dialogue), a.label, "SET_WEIGHT").weight =
              a.weight;
        } else if constexpr (std::is_same_v<A, dp::replace_trigger_text>) {
          apply_replace_text(table, a.dialogue, a.regexp, a.replacement, true);
        } else if constexpr (std::is_same_v<A, dp::replace_action_text>) {
          apply_replace_text(table, a.dialogue, a.regexp, a.replacement, false);
        } else if constexpr (std::is_same_v<A, dp::chain2>) {
          apply_chain2(s, a);
        } else if constexpr (std::is_same_v<A, dp::chain3>) {
          apply_chain3(s, a);
        }
      },
      action);
}

// ---- Postprocessing ----------------------------------------------------------------------

void postprocess(compile_session& s, const game_services& game) {
  // One finder serves the whole table, so a dialogue that many others point to is indexed once. No
  // states may be added, dropped or relabelled while this loop runs.
  state_finder finder(s.dialogues);
  // Goes over every dialogue in the session, including those from earlier compilations; targets
  // that are already absolute are left as they are.
  for (dlg::dlg* d : s.dialogues.in_order()) {
    try {
      stats::stats_time("resolve strings", [&] { game.resolve_strings(*d); });
      stats::stats_time("resolve labels", [&] { resolve_labels_with(*d, finder); });
    } catch (const std::exception&) {
      log_and_print("ERROR: Cannot postprocess %s\n", d->name);
      throw;
    }
  }
}

}  // namespace

void compile_d_actions(compile_session& s, const game_services& game,
                       std::vector<dp::d_action> actions) {
  // The copy limit applies to one call, so the count restarts here. On a failure later on, the
  // table keeps the changes already made; nothing is rolled back.
  s.copies_made = 0;
  preprocess(s, game, actions);
  // Runs before any action is applied, so a COPY_TRANS sees dialogues as created or loaded, plus
  // placeholders already expanded, but not the states that an APPEND or chain in this list will
  // add.
  stats::stats_time("process copy_trans", [&] {
    for (auto& action : actions)
      expand_action(s, game, action);
  });
  stats::stats_time("process actions", [&] {
    // An applied action lives on in the dialogues it changed; what is left
    // of it goes at once.
    for (auto& action : actions) {
      // Order matters: a label or number is looked up in the dialogue as the earlier actions of
      // the list left it.
      apply_action(s, action);
      action = dp::d_action{};
    }
  });
  postprocess(s, game);
}

void compile_d_actions(compile_session& s, tra::string_session& strings, load::game& g,
                       std::vector<dp::d_action> actions) {
  // Both functions hold `strings` and `g` by reference, which is enough because the services are
  // used only until this call returns.
  const game_services services{
      .load =
          [&g](const std::string& name) {
            const load::resource r = load::load_resource(g, true, name, "DLG");
            return dlg::load_dlg(name, r.bytes);
          },
      .resolve_strings = [&](dlg::dlg& d) { tra::resolve_dialogue_strings(strings, g, d); }};
  compile_d_actions(s, services, std::move(actions));
}

}  // namespace tavik::dc
