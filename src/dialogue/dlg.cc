#include "dialogue/dlg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stats.h"
#include "core/var.h"

namespace tavik::dlg {

emit_settings& settings() {
  static emit_settings s;
  return s;
}

// ---- The from table ----------------------------------------------------------------

namespace {
bool target_before(const origin_table::origin& a, const origin_table::origin& b) {
  return a.target != b.target ? a.target < b.target : a.target_state < b.target_state;
}
}  // namespace

std::uint32_t origin_table::intern(std::string_view name) {
  if (const auto found = name_ids_.find(name); found != name_ids_.end())
    return found->second;
  const auto [it, added] =
      name_ids_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
  if (added)
    names_.emplace_back(name);
  return it->second;
}

void origin_table::add(std::uint32_t target, std::int32_t target_state, std::uint32_t source,
                       std::int32_t state, std::int32_t transition) {
  origins_.push_back({source, state, transition, target, target_state});
}

void origin_table::add(std::string_view target, std::int32_t target_state, std::string_view source,
                       std::int32_t state, std::int32_t transition) {
  const std::uint32_t target_id = intern(target);
  add(target_id, target_state, intern(source), state, transition);
}

std::optional<std::uint32_t> origin_table::id_of(std::string_view name) const {
  const auto id = name_ids_.find(name);
  if (id == name_ids_.end())
    return std::nullopt;
  return id->second;
}

// The new origins are put in target order by counting (the targets are
// name ids, below names_.size()), then each target's run in state order: a
// run over thousands of dialogues sorts hundreds of thousands of origins at
// its first lookup, in a fraction of a comparison sort's time. Both steps
// keep the order in which equal origins were added.
void origin_table::sort_by_counting(std::vector<origin>::iterator first) const {
  const auto last = origins_.end();
  std::vector<std::size_t> starts(names_.size() + 1, 0);
  for (auto o = first; o != last; ++o)
    ++starts[o->target + 1];
  for (std::size_t i = 1; i < starts.size(); ++i)
    starts[i] += starts[i - 1];
  std::vector<origin> sorted(static_cast<std::size_t>(last - first));
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (auto o = first; o != last; ++o)
    sorted[next[o->target]++] = *o;
  const auto state_before = [](const origin& a, const origin& b) {
    return a.target_state < b.target_state;
  };
  for (std::size_t t = 0; t + 1 < starts.size(); ++t)
    std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(starts[t]),
                     sorted.begin() + static_cast<std::ptrdiff_t>(starts[t + 1]), state_before);
  std::copy(sorted.begin(), sorted.end(), first);
}

void origin_table::sort_new_origins() const {
  if (sorted_ == origins_.size())
    return;
  const auto middle = origins_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  const bool named = std::all_of(middle, origins_.end(),
                                 [&](const origin& o) { return o.target < names_.size(); });
  if (named)
    sort_by_counting(middle);
  else
    std::stable_sort(middle, origins_.end(), target_before);
  std::inplace_merge(origins_.begin(), middle, origins_.end(), target_before);
  sorted_ = origins_.size();
}

std::span<const origin_table::origin> origin_table::sources(std::uint32_t target,
                                                            std::int32_t state) const {
  sort_new_origins();
  const origin key{0, 0, 0, target, state};
  const auto [first, last] = std::equal_range(origins_.begin(), origins_.end(), key, target_before);
  return {first, last};
}

std::span<const origin_table::origin> origin_table::sources(std::uint32_t target) const {
  sort_new_origins();
  const auto [first, last] =
      std::equal_range(origins_.begin(), origins_.end(), origin{0, 0, 0, target, 0},
                       [](const origin& a, const origin& b) { return a.target < b.target; });
  return {first, last};
}

std::span<const origin_table::origin> origin_table::sources(std::string_view target,
                                                            std::int32_t state) const {
  const auto id = id_of(target);
  return id ? sources(*id, state) : std::span<const origin>{};
}

void origin_table::clear() {
  names_.clear();
  name_ids_.clear();
  origins_.clear();
  sorted_ = 0;
}

origin_table& from_table() {
  static origin_table* table = new origin_table;  // lives until exit, never torn down
  return *table;
}

// ---- Building records --------------------------------------------------------------

transition_ptr copy_transition(const dlg_transition& t) {
  return std::make_shared<dlg_transition>(t);
}

state_ptr make_state(tlk_string say_text, std::string label,
                     std::vector<transition_ptr> transitions) {
  auto s = std::make_shared<dlg_state>();
  s->say_text = std::move(say_text);
  s->transitions = std::move(transitions);
  s->label = std::move(label);
  return s;
}

state_ptr make_chain_state(tlk_string say_text, std::string label, std::string dialogue,
                           std::string target_label) {
  return make_state(std::move(say_text), std::move(label),
                    {make_transition(symbolic{std::move(dialogue), std::move(target_label)})});
}

transition_ptr make_transition(transition_target next) {
  auto t = std::make_shared<dlg_transition>();
  t->next = std::move(next);
  return t;
}

std::int32_t tlk_ify(const tlk_string& s) {
  if (const auto* r = std::get_if<strref>(&s))
    return r->number;
  if (std::holds_alternative<local_string>(s))
    throw Failure("tlk_ify: ls");
  throw Failure("tlk_ify: ts");
}

namespace {

bool is_script_blank(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

// Every ")" followed by one or more blanks: the blanks become `line_end`.
// Appends the result to `out`.
void end_lines_at_parentheses(std::string& out, std::string_view text, std::string_view line_end) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t paren = text.find(')', i);
    if (paren == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, paren + 1 - i));
    std::size_t j = paren + 1;
    while (j < text.size() && is_script_blank(text[j]))
      ++j;
    if (j > paren + 1)
      out.append(line_end);
    i = j;
  }
}

}  // namespace

std::string normalize_for_dlg(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  end_lines_at_parentheses(out, text, "\r\n");
  return out;
}

std::string normalize_for_d(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  normalize_for_d_into(out, text);
  return out;
}

void normalize_for_d_into(std::string& out, std::string_view text) {
  if (text.find('%') == std::string_view::npos)
    end_lines_at_parentheses(out, text, "\n");
  else
    end_lines_at_parentheses(out, var::substitute_variables(text), "\n");
}

// ---- Loading -----------------------------------------------------------------------

namespace {

constexpr std::int64_t kHeaderSize = 52;
constexpr std::int64_t kStateSize = 16;
constexpr std::int64_t kTransitionSize = 32;
constexpr std::int64_t kScriptEntrySize = 8;

struct dlg_header {
  std::int32_t state_count;
  std::int32_t state_offset;
  std::int32_t transition_offset;
  std::int32_t state_trigger_offset;
  std::int32_t transition_trigger_offset;
  std::int32_t action_offset;
  std::int32_t flags;
};

// The header fields the loader uses: states say how many transitions they
// have, and script entries are read by index, so the other counts are unused.
dlg_header read_header(std::string_view bytes) {
  return {.state_count = util::read_le32(bytes, 8),
          .state_offset = util::read_le32(bytes, 12),
          .transition_offset = util::read_le32(bytes, 20),
          .state_trigger_offset = util::read_le32(bytes, 24),
          .transition_trigger_offset = util::read_le32(bytes, 32),
          .action_offset = util::read_le32(bytes, 40),
          .flags = util::read_le32(bytes, 48)};
}

// A field of a row that has been checked to lie wholly in the image.
std::int32_t le32_in_row(std::string_view bytes, std::int64_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return static_cast<std::int32_t>(v);
}

bool in_image(std::string_view bytes, std::int64_t offset, std::int64_t length) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

// The upper-cased name of a transition's next dialogue (8 bytes, NUL-padded),
// held without allocating: the origins pass reads one per transition.
struct target_name {
  std::array<char, 8> chars{};
  std::size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};

// REQUIRES: the 8 bytes from `at` lie in the image.
target_name target_name_at(std::string_view bytes, std::size_t at) {
  target_name n;
  for (; n.size < n.chars.size() && bytes[at + n.size] != '\0'; ++n.size) {
    const char c = bytes[at + n.size];
    n.chars[n.size] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return n;
}

// How an image is read: the driver reads each DLG argument once for its
// messages and origins, and again, silently, for its rows.
struct parse_mode {
  bool report;  // print the warnings and the per-state error; record the origins
  bool build;   // fill the rows (else only check the image)
};

// One parse of one image into a view. The tables of a hostile image may
// overlap so that every state claims the same long run of transitions, or
// every transition the same long text; the budget keeps what one image can
// make the loader build proportional to its size (twice what a file of
// distinct tables holds).
class image_reader {
 public:
  image_reader(std::string_view bytes, std::string_view name, parse_mode mode, dlg_view& view)
      : bytes_(bytes),
        name_(name),
        mode_(mode),
        view_(view),
        transitions_left_(2 * static_cast<std::int64_t>(bytes.size()) / kTransitionSize),
        text_bytes_left_(2 * static_cast<std::int64_t>(bytes.size())) {
    // Targets go straight into the table as they are read: those read
    // before a failure stay recorded, as they would have been had the image
    // ended there.
    if (mode_.report && settings().emit_from_comments) {
      origins_ = &from_table();
      source_id_ = origins_->intern(name_);
    }
  }

  void read() {
    const dlg_header h = read_header(bytes_);
    // Like any other unreadable table, and before the flags are taken: the
    // guard turns this into the empty dialogue (flags 0).
    if (h.state_count < 0)
      throw Failure("negative state count");
    if (mode_.build)
      view_.states.reserve(static_cast<std::size_t>(std::min<std::int64_t>(
          h.state_count, static_cast<std::int64_t>(bytes_.size()) / kStateSize)));
    for (std::int32_t i = 0; i < h.state_count; ++i)
      read_state_reported(h, i);
    view_.flags = h.flags;
  }

 private:
  void read_state_reported(const dlg_header& h, std::int32_t i) {
    try {
      read_state(h, i);
    } catch (const error& e) {
      if (mode_.report)
        util::log_and_print("ERROR: problem loading state %d: %s\n", i, failure_text(e));
      throw;
    }
  }

  void read_state(const dlg_header& h, std::int32_t i) {
    const std::int64_t at = h.state_offset + kStateSize * i;
    util::require_table(bytes_, at, 1, kStateSize, "DLG state table");
    const std::int32_t say = le32_in_row(bytes_, at);
    const std::int32_t first = le32_in_row(bytes_, at + 4);
    const std::int32_t count = le32_in_row(bytes_, at + 8);
    const std::int32_t trigger_index = le32_in_row(bytes_, at + 12);
    const std::string_view trigger = script_text(h.state_trigger_offset, trigger_index);
    const std::int64_t table = h.transition_offset + kTransitionSize * std::int64_t{first};
    // Transitions are read in order as far as they lie in the image; the
    // first one outside it fails the state (its predecessors' targets have
    // been recorded by then).
    const std::int32_t readable = whole_rows(table, count, kTransitionSize);
    spend(transitions_left_, readable);

    if (mode_.build)
      view_.states.push_back({.say = {.k = dlg_view::text::kind::number, .number = say},
                              .trigger = trigger,
                              .has_weight = !trigger.empty(),
                              .weight = trigger.empty() ? 0 : trigger_index,
                              .first = view_.transitions.size(),
                              .count = static_cast<std::size_t>(readable)});
    for (std::int32_t j = 0; j < readable; ++j)
      read_transition(h, table + kTransitionSize * j, i, j);
    if (readable < count || count < 0)
      util::require_table(bytes_, table, count, kTransitionSize, "DLG transition table");
  }

  // How many of `count` rows from `offset` lie wholly in the image.
  std::int32_t whole_rows(std::int64_t offset, std::int32_t count, std::int64_t row_size) const {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (offset < 0 || offset > size || count <= 0)
      return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, (size - offset) / row_size));
  }

  // The row at `at` lies wholly in the image.
  void read_transition(const dlg_header& h, std::int64_t at, std::int32_t state,
                       std::int32_t position) {
    const std::int32_t flags = le32_in_row(bytes_, at);
    dlg_view::transition_row t;
    t.flags = flags & ~0x1f;
    t.has_reply = (flags & kHasReply) != 0;
    t.has_journal = (flags & kHasJournal) != 0;
    t.has_trigger = (flags & kHasTrigger) != 0;
    t.has_action = (flags & kHasAction) != 0;
    t.reply.number = le32_in_row(bytes_, at + 4);
    t.journal.number = le32_in_row(bytes_, at + 8);
    if (t.has_trigger)
      t.trigger = script_text(h.transition_trigger_offset, le32_in_row(bytes_, at + 12));
    if (t.has_action)
      t.action = script_text(h.action_offset, le32_in_row(bytes_, at + 16));
    if (!(flags & kExits)) {
      take_target(static_cast<std::size_t>(at + 20));
      t.next_state = le32_in_row(bytes_, at + 28);
      if (origins_)
        record_origin(t.next_state, state, position);
      if (mode_.build)
        name_target(t);
    }
    if (mode_.build)
      view_.transitions.push_back(t);
  }

  // The next-dialogue field at `field` (in the image) becomes the current
  // target. Most transitions name the dialogue of the one before: a field
  // equal to the last one is not decoded again, and a name equal to the
  // last one keeps its id and its place in the rows' names.
  void take_target(std::size_t field) {
    const std::string_view raw = bytes_.substr(field, 8);
    if (has_target_ && raw == std::string_view(target_field_.data(), target_field_.size()))
      return;
    std::copy(raw.begin(), raw.end(), target_field_.begin());
    const target_name name = target_name_at(bytes_, field);
    if (has_target_ && name.view() == target_.view())
      return;
    target_ = name;
    has_target_ = true;
    // The dialogue's own name, the other common target, has its id and
    // its place kept too.
    const bool own = name.view() == name_;
    has_target_id_ = own && origins_ != nullptr;
    target_id_ = source_id_;
    has_stored_name_ = own && own_name_at_.has_value();
    stored_name_at_ = own_name_at_.value_or(0);
  }

  void name_target(dlg_view::transition_row& t) {
    t.target = dlg_view::target_kind::absolute;
    if (!has_stored_name_) {
      stored_name_at_ = view_.names.size();
      view_.names += target_.view();
      has_stored_name_ = true;
      if (target_.view() == name_)
        own_name_at_ = stored_name_at_;
    }
    t.name_at = static_cast<std::uint32_t>(stored_name_at_);
    t.name_size = static_cast<std::uint32_t>(target_.size);
  }

  // The text of entry `index` of a script table; a negative index is no text.
  // An entry or a text outside the image is reported and read as no text.
  std::string_view script_text(std::int32_t table, std::int32_t index) {
    if (index < 0)
      return {};
    const std::int64_t at = table + kScriptEntrySize * std::int64_t{index};
    if (in_image(bytes_, at, kScriptEntrySize)) {
      const std::int64_t offset = le32_in_row(bytes_, at);
      const std::int64_t length = le32_in_row(bytes_, at + 4);
      if (in_image(bytes_, offset, length)) {  // an empty text too must lie in the image
        spend(text_bytes_left_, length);
        return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
      }
    }
    if (mode_.report)
      util::log_or_print("WARNING: %s has an invalid trigger/action (%d), defaulting to \"\"\n",
                         name_, index);
    return {};
  }

  // An origin of the current target.
  void record_origin(std::int32_t target_state, std::int32_t state, std::int32_t position) {
    if (!has_target_id_) {
      target_id_ = origins_->intern(target_.view());
      has_target_id_ = true;
    }
    origins_->add(target_id_, target_state, source_id_, state, position);
  }

  static void spend(std::int64_t& left, std::int64_t amount) {
    if (amount > left)
      throw Failure("DLG tables overlap too much: the image refers to more than twice its size");
    left -= amount;
  }

  std::string_view bytes_;
  std::string_view name_;
  parse_mode mode_;
  dlg_view& view_;
  std::int64_t transitions_left_;
  std::int64_t text_bytes_left_;
  origin_table* origins_ = nullptr;  // set while recording the origins
  std::uint32_t source_id_ = 0;
  // The current target: its raw field, its name, and (once asked for) its
  // id in the from table and its place in view_.names.
  std::array<char, 8> target_field_{};
  target_name target_;
  bool has_target_ = false;
  std::uint32_t target_id_ = 0;
  bool has_target_id_ = false;
  std::size_t stored_name_at_ = 0;
  bool has_stored_name_ = false;
  std::optional<std::size_t> own_name_at_;  // where view_.names holds name_, once it does
};

void clear_view(dlg_view& view, std::string_view upper_name) {
  view.name.assign(upper_name);
  view.flags = 0;
  view.damaged = false;
  view.states.clear();
  view.transitions.clear();
  view.names.clear();
}

// Everything but the "loaded" line: the failure guard yields the empty
// dialogue for any bad image.
void parse_image(std::string_view name, std::string_view bytes, parse_mode mode, dlg_view& view) {
  const std::string upper = util::to_upper(name);
  clear_view(view, upper);
  try {
    if (bytes.size() < 8 || bytes.substr(0, 8) != "DLG V1.0")
      throw Failure("not a valid DLG file (wrong sig)");
    if (bytes.size() < static_cast<std::size_t>(kHeaderSize)) {
      if (mode.report)
        util::write_channel(stdout,
                            util::format("WARNING: %s is not a valid DLG file (too small)", name));
      view.damaged = true;
      return;
    }
    image_reader(bytes, view.name, mode, view).read();
  } catch (const error&) {
    clear_view(view, upper);
    view.damaged = !bytes.empty();
  }
}

dlg_view::text view_text(const tlk_string& s) {
  if (const auto* r = std::get_if<strref>(&s))
    return {.k = dlg_view::text::kind::number, .number = r->number};
  if (std::holds_alternative<local_string>(s))
    return {.k = dlg_view::text::kind::literal, .number = 0};
  return {.k = dlg_view::text::kind::translation, .number = 0};
}

tlk_string record_text(const dlg_view::text& t) { return strref{t.number}; }

dlg_view::transition_row view_transition(const dlg_transition& t, std::string& names) {
  dlg_view::transition_row row;
  row.flags = t.flags;
  row.has_reply = t.reply_text.has_value();
  row.has_journal = t.journal_text.has_value();
  row.has_trigger = t.trigger.has_value();
  row.has_action = t.action.has_value();
  if (t.reply_text)
    row.reply = view_text(*t.reply_text);
  if (t.journal_text)
    row.journal = view_text(*t.journal_text);
  if (t.trigger)
    row.trigger = *t.trigger;
  if (t.action)
    row.action = *t.action;
  if (const auto* a = std::get_if<absolute>(&t.next)) {
    row.target = dlg_view::target_kind::absolute;
    row.name_at = static_cast<std::uint32_t>(names.size());
    row.name_size = static_cast<std::uint32_t>(a->dialogue.size());
    row.next_state = a->state;
    names += a->dialogue;
  } else if (std::holds_alternative<symbolic>(t.next)) {
    row.target = dlg_view::target_kind::symbolic;
  } else if (std::holds_alternative<copy_trans>(t.next)) {
    row.target = dlg_view::target_kind::copy_trans;
  }
  return row;
}

transition_ptr record_transition(const dlg_view& view, const dlg_view::transition_row& t) {
  auto r = std::make_shared<dlg_transition>();
  r->flags = t.flags;
  if (t.has_reply)
    r->reply_text = record_text(t.reply);
  if (t.has_journal)
    r->journal_text = record_text(t.journal);
  if (t.has_trigger)
    r->trigger = std::string(t.trigger);
  if (t.has_action)
    r->action = std::string(t.action);
  if (t.target == dlg_view::target_kind::absolute)
    r->next = absolute{std::string(view.target_dialogue(t)), t.next_state};
  return r;
}

// The records of a view read from an image (string numbers, exits and
// absolute targets only).
dlg records_of(const dlg_view& view) {
  dlg d{.name = view.name, .states = {}, .flags = view.flags, .damaged = view.damaged};
  d.states.reserve(view.states.size());
  for (std::size_t i = 0; i < view.states.size(); ++i) {
    const dlg_view::state_row& row = view.states[i];
    auto s = std::make_shared<dlg_state>();
    s->say_text = record_text(row.say);
    s->state_trigger = row.trigger;
    if (row.has_weight)
      s->weight = row.weight;
    s->label = std::to_string(i);
    s->transitions.reserve(row.count);
    for (const dlg_view::transition_row& t : view.transitions_of(row))
      s->transitions.push_back(record_transition(view, t));
    d.states.push_back(std::move(s));
  }
  return d;
}

}  // namespace

dlg load_dlg(std::string_view name, std::string_view bytes) {
  dlg d = stats::stats_time("unmarshal DLG", [&] {
    dlg_view view;
    parse_image(name, bytes, {.report = true, .build = true}, view);
    return records_of(view);
  });
  util::log_or_print("[%s.DLG] loaded\n", name);
  return d;
}

void scan_dlg(std::string_view name, std::string_view bytes) {
  stats::stats_time("unmarshal DLG", [&] {
    dlg_view view;
    parse_image(name, bytes, {.report = true, .build = false}, view);
  });
  util::log_or_print("[%s.DLG] loaded\n", name);
}

dlg reload_dlg(std::string_view name, std::string_view bytes) {
  dlg_view view;
  parse_image(name, bytes, {.report = false, .build = true}, view);
  return records_of(view);
}

void read_dlg_view(std::string_view name, std::string_view bytes, dlg_view& view) {
  parse_image(name, bytes, {.report = false, .build = true}, view);
}

void view_records(const dlg& d, dlg_view& view) {
  clear_view(view, d.name);
  view.flags = d.flags;
  view.damaged = d.damaged;
  view.states.reserve(d.states.size());
  for (const state_ptr& s : d.states) {
    view.states.push_back({.say = view_text(s->say_text),
                           .trigger = s->state_trigger,
                           .has_weight = s->weight.has_value(),
                           .weight = s->weight.value_or(0),
                           .first = view.transitions.size(),
                           .count = s->transitions.size()});
    for (const transition_ptr& t : s->transitions)
      view.transitions.push_back(view_transition(*t, view.names));
  }
}

// ---- Saving ------------------------------------------------------------------------

namespace {

void put_le32(std::string& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(b, 4);
}

struct dlg_counts {
  std::int32_t transitions = 0;
  std::int32_t state_triggers = 0;
  std::int32_t transition_triggers = 0;
  std::int32_t actions = 0;
};

dlg_counts count_records(const dlg& d) {
  std::int64_t transitions = 0, state_triggers = 0, transition_triggers = 0, actions = 0;
  for (const state_ptr& s : d.states) {
    transitions += static_cast<std::int64_t>(s->transitions.size());
    state_triggers += s->state_trigger.empty() ? 0 : 1;
    for (const transition_ptr& t : s->transitions) {
      transition_triggers += t->trigger ? 1 : 0;
      actions += t->action ? 1 : 0;
    }
  }
  if (transitions > std::numeric_limits<std::int32_t>::max())
    throw Failure("too many transitions for a DLG file");
  return {static_cast<std::int32_t>(transitions), static_cast<std::int32_t>(state_triggers),
          static_cast<std::int32_t>(transition_triggers), static_cast<std::int32_t>(actions)};
}

// The order in which the game tests state triggers: triggered states first,
// by weight when both have one, else by state number. Not a total order when
// only some triggered states have a weight, hence a plain stable merge sort
// that needs nothing of the comparison (std::stable_sort requires a strict
// weak order).
int compare_trigger_order(const dlg& d, std::size_t a, std::size_t b) {
  const dlg_state& x = *d.states[a];
  const dlg_state& y = *d.states[b];
  const bool x_has = !x.state_trigger.empty();
  const bool y_has = !y.state_trigger.empty();
  if (x_has && y_has) {
    if (x.weight && y.weight)
      return *x.weight < *y.weight ? -1 : (*x.weight > *y.weight ? 1 : 0);
    return a < b ? -1 : (a > b ? 1 : 0);  // labels, renumbered, are the indices
  }
  if (x_has)
    return -999999;
  if (y_has)
    return 999999;
  return 0;
}

void merge_sort(std::vector<std::size_t>& items, std::vector<std::size_t>& scratch, std::size_t lo,
                std::size_t hi, const dlg& d) {
  if (hi - lo < 2)
    return;
  const std::size_t mid = lo + (hi - lo) / 2;
  merge_sort(items, scratch, lo, mid, d);
  merge_sort(items, scratch, mid, hi, d);
  std::size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi)
    scratch[k++] = compare_trigger_order(d, items[j], items[i]) < 0 ? items[j++] : items[i++];
  while (i < mid)
    scratch[k++] = items[i++];
  while (j < hi)
    scratch[k++] = items[j++];
  std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(lo),
            scratch.begin() + static_cast<std::ptrdiff_t>(hi),
            items.begin() + static_cast<std::ptrdiff_t>(lo));
}

std::vector<std::size_t> state_trigger_order(const dlg& d) {
  std::vector<std::size_t> order(d.states.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::vector<std::size_t> scratch(order.size());
  merge_sort(order, scratch, 0, order.size(), d);
  return order;
}

// The seven parts of a DLG image, in file order.
struct dlg_parts {
  std::string header, states, transitions, state_triggers, transition_triggers, actions, strings;
};

class image_writer {
 public:
  explicit image_writer(const dlg& d) : d_(d), counts_(count_records(d)) {
    const std::int64_t n = static_cast<std::int64_t>(d.states.size());
    transition_offset_ = kHeaderSize + kStateSize * n;
    state_trigger_offset_ = transition_offset_ + kTransitionSize * counts_.transitions;
    transition_trigger_offset_ = state_trigger_offset_ + kScriptEntrySize * counts_.state_triggers;
    action_offset_ = transition_trigger_offset_ + kScriptEntrySize * counts_.transition_triggers;
    string_offset_ = action_offset_ + kScriptEntrySize * counts_.actions;
    const auto sz = static_cast<std::size_t>(n);
    p_.header.reserve(kHeaderSize);
    p_.states.reserve(16 * sz);
    p_.transitions.reserve(32 * sz);
    p_.state_triggers.reserve(8 * sz);
    p_.transition_triggers.reserve(8 * sz);
    p_.actions.reserve(8 * sz);
    p_.strings.reserve(50 * sz);
  }

  dlg_parts write() {
    const std::vector<std::int32_t> trigger_index = write_state_triggers();
    for (std::size_t i = 0; i < d_.states.size(); ++i)
      write_state(*d_.states[i], trigger_index[i]);
    check_count(written_.transitions, counts_.transitions, "trans count mismatch");
    check_count(written_.state_triggers, counts_.state_triggers, "strig count mismatch");
    check_count(written_.transition_triggers, counts_.transition_triggers, "ttrig count mismatch");
    check_count(written_.actions, counts_.actions, "action count mismatch");
    if (string_offset_ + static_cast<std::int64_t>(p_.strings.size()) >
        std::numeric_limits<std::int32_t>::max())
      throw Failure("dialogue too large for a DLG file");
    write_header();
    return std::move(p_);
  }

  const dlg_counts& counts() const { return counts_; }

 private:
  // Indices in the state-trigger table, by state (-1: no trigger).
  std::vector<std::int32_t> write_state_triggers() {
    std::vector<std::int32_t> index(d_.states.size(), -1);
    for (const std::size_t s : state_trigger_order(d_)) {
      const std::string& text = d_.states[s]->state_trigger;
      if (text.empty())
        continue;
      index[s] = written_.state_triggers++;
      append_script(p_.state_triggers, text);
    }
    return index;
  }

  void write_state(const dlg_state& s, std::int32_t trigger_index) {
    put_le32(p_.states, tlk_ify(s.say_text));
    put_le32(p_.states, written_.transitions);
    put_le32(p_.states, static_cast<std::int32_t>(s.transitions.size()));
    put_le32(p_.states, trigger_index);
    for (const transition_ptr& t : s.transitions)
      write_transition(*t);
  }

  void write_transition(const dlg_transition& t) {
    const bool exits = std::holds_alternative<exit_target>(t.next);
    const std::int32_t flags = t.flags | (t.reply_text ? kHasReply : 0) |
                               (t.trigger ? kHasTrigger : 0) | (t.action ? kHasAction : 0) |
                               (exits ? kExits : 0) | (t.journal_text ? kHasJournal : 0);
    std::string& out = p_.transitions;
    put_le32(out, flags);
    put_le32(out, t.reply_text ? tlk_ify(*t.reply_text) : 0);
    put_le32(out, t.journal_text ? tlk_ify(*t.journal_text) : 0);
    put_le32(out, t.trigger ? written_.transition_triggers : 0);
    if (t.trigger) {
      append_script(p_.transition_triggers, *t.trigger);
      ++written_.transition_triggers;
    }
    put_le32(out, t.action ? written_.actions : 0);
    if (t.action) {
      append_script(p_.actions, *t.action);
      ++written_.actions;
    }
    write_target(t.next);
    ++written_.transitions;
  }

  void write_target(const transition_target& next) {
    std::string& out = p_.transitions;
    if (std::holds_alternative<exit_target>(next)) {
      out.append(12, '\0');
    } else if (const auto* a = std::get_if<absolute>(&next)) {
      out += util::pad_to_size(a->dialogue, 8);
      put_le32(out, a->state);
    } else if (std::holds_alternative<symbolic>(next)) {
      throw Failure("emit_dlg symbolic transition");
    } else {
      throw Failure("unresolved COPY_TRANS");
    }
  }

  // The table entry (offset, length) and the normalized text in the string area.
  void append_script(std::string& table, std::string_view text) {
    const std::string normalized = normalize_for_dlg(text);
    const std::int64_t offset = string_offset_ + static_cast<std::int64_t>(p_.strings.size());
    put_le32(table, static_cast<std::int32_t>(offset));
    put_le32(table, static_cast<std::int32_t>(normalized.size()));
    p_.strings += normalized;
  }

  static void check_count(std::int32_t written, std::int32_t counted, const char* message) {
    if (written != counted)
      throw Failure(message);
  }

  void write_header() {
    std::string& out = p_.header;
    out += "DLG V1.0";
    for (const std::int64_t v :
         {std::int64_t{static_cast<std::int32_t>(d_.states.size())}, kHeaderSize,
          std::int64_t{counts_.transitions}, transition_offset_, state_trigger_offset_,
          std::int64_t{counts_.state_triggers}, transition_trigger_offset_,
          std::int64_t{counts_.transition_triggers}, action_offset_, std::int64_t{counts_.actions},
          std::int64_t{d_.flags}})
      put_le32(out, static_cast<std::int32_t>(v));
  }

  const dlg& d_;
  dlg_counts counts_;
  dlg_counts written_;
  std::int64_t transition_offset_, state_trigger_offset_, transition_trigger_offset_,
      action_offset_, string_offset_;
  dlg_parts p_;
};

void renumber_labels(dlg& d) {
  for (std::size_t i = 0; i < d.states.size(); ++i)
    d.states[i]->label = std::to_string(i);
}

std::pair<dlg_parts, dlg_counts> marshal_parts(dlg& d) {
  return stats::stats_time("marshal DLG", [&] {
    if (d.states.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 16))
      throw Failure("too many states for a DLG file");
    renumber_labels(d);
    image_writer writer(d);
    dlg_parts parts = writer.write();
    return std::pair{std::move(parts), writer.counts()};
  });
}

}  // namespace

std::string marshal_dlg(dlg& d) {
  const dlg_parts p = marshal_parts(d).first;
  return p.header + p.states + p.transitions + p.state_triggers + p.transition_triggers +
         p.actions + p.strings;
}

void save_dlg(dlg& d, util::out_file& out) {
  const auto marshalled = marshal_parts(d);
  const dlg_parts& p = marshalled.first;
  const dlg_counts& counts = marshalled.second;
  stats::stats_time("saving files", [&] {
    for (const std::string* part : {&p.header, &p.states, &p.transitions, &p.state_triggers,
                                    &p.transition_triggers, &p.actions, &p.strings})
      out.write(*part);
    out.close();
  });
  util::log_or_print("[%s.DLG] saved\t%d states, %d trans, %d strig, %d ttrig, %d actions\n",
                     d.name, static_cast<int>(d.states.size()), counts.transitions,
                     counts.state_triggers, counts.transition_triggers, counts.actions);
}

}  // namespace tavik::dlg
