/*
 * Turns a dialogue into D source text, with an optional TRA text holding its strings. The emitter
 * walks the states and each state's transitions, appending to a string the caller owns; a string
 * reference goes out as its number, as its display text, or as an @ number handed out by the
 * shared translation_state. emit_d builds both texts in memory before it writes either file, while
 * emit_d_replace prints just the states that differ between two dialogues. Overloads taking a dlg
 * convert it to a dlg_view first, the one form the emitter reads. A failure is reported for its
 * transition and its state, then passed on.
 */
#include "dialogue/d_emitter.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <span>

#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stats.h"

namespace tavik::d_emitter {

using namespace std::string_view_literals;

// One state serves the whole process, so @ numbers run on from one dialogue to the next and a text
// already numbered for an earlier dialogue keeps its number.
translation_state& translations() {
  static translation_state* state = new translation_state;  // lives until exit, never torn down
  return *state;
}

namespace {
// A hash of 0 marks an empty slot in the table, so a text that really hashes to 0 is moved to 1.
// The clash this may cause is harmless, because number_for compares the texts as well.
std::uint64_t text_hash(std::string_view text) {
  const std::uint64_t h = std::hash<std::string_view>{}(text);
  return h == 0 ? 1 : h;
}
}  // namespace

// Allocates 1024 slots at first and doubles after that, so the size stays a power of two and `hash
// & mask` can stand in for a modulo. Entries are placed again from their stored hashes, without
// looking up any text; used_ stays as it is because no entry is added or lost.
void translation_state::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : 2 * old.size(), slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const slot& s : old) {
    if (s.hash == 0)
      continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].hash != 0)
      i = (i + 1) & mask;
    slots_[i] = s;
  }
}

// Finds the number already given to this display text, or assigns the next one; the bool tells the
// caller that the entry is new. A slot keeps a strref instead of the text, so a candidate's text
// is fetched again through `strings` for comparison. The female text takes no part in the match.
std::pair<std::int32_t, bool> translation_state::number_for(std::string_view display,
                                                            std::int32_t n,
                                                            const string_lookup& strings) {
  // Keeps the table at most 70% full, which guarantees the empty slot that ends the probe loop.
  // With 1024 slots it grows when 716 are used, as 10 * 717 exceeds 7168; with no slots at all,
  // the first call allocates them.
  if (10 * (used_ + 1) > 7 * slots_.size())
    grow();
  const std::uint64_t hash = text_hash(display);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (; slots_[i].hash != 0; i = (i + 1) & mask) {
    if (slots_[i].hash != hash)
      continue;
    // The same strref needs no text lookup, which spares the common case of one string used
    // repeatedly.
    if (slots_[i].strref == n)
      return {slots_[i].number, false};
    // The lookup fills the table's own buffers, not the caller's: `display` is a view of the
    // emitter's male_, which must survive this call.
    strings(slots_[i].strref, shown_, shown_female_);
    if (shown_ == display)
      return {slots_[i].number, false};
  }
  slots_[i] = {hash, ++counter, n};
  ++used_;
  return {counter, true};
}

namespace {

void append_int(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

// "@%-3d = "
void append_tra_number(std::string& out, std::int32_t k) {
  // Padding is counted from here because `out` already holds earlier entries. Number 5 gives "@5"
  // and two spaces before " = "; 1234 is already wider than four characters and is written whole.
  const std::size_t start = out.size();
  out += '@';
  append_int(out, k);
  while (out.size() - start < 4)
    out += ' ';
  out += " = "sv;
}

// Only text that already has a string number can be emitted; a literal or any other kind throws,
// which stops the whole dialogue.
std::int32_t string_number(const dlg::dlg_view::text& s) {
  using kind = dlg::dlg_view::text::kind;
  if (s.k == kind::number)
    return s.number;
  if (s.k == kind::literal)
    throw Failure("emit_d:ts: lse");
  throw Failure("emit_d:ts: ts");
}

// True when some state's weight is lower than a weight seen before it: the
// game's trigger order then differs from the state order and the D text has
// to say WEIGHT.
bool weights_are_trivial(const dlg::dlg_view& d) {
  // Starting at 0 means a negative first weight already counts as out of order. Weights 0, 2, 2, 5
  // give true, since equal ones are allowed; 0, 2, 1 gives false at the 1, and the emitter then
  // writes WEIGHT.
  std::int32_t highest = 0;
  for (const dlg::dlg_view::state_row& s : d.states) {
    if (!s.has_weight)
      continue;
    if (s.weight < highest)
      return false;
    highest = s.weight;
  }
  return true;
}

// The triggered, weighted states of a dialogue by position, for finding
// the later states whose triggers the game tests before a given state's. A
// scan of every later state for every state takes quadratic time, which a
// hostile dialogue of a million states turns into hours; a tree of range
// minimums visits only what it reports (and the paths to it).
class later_weights {
 public:
  explicit later_weights(const dlg::dlg_view& d) {
    // The leaf count is rounded up to a power of two so that the children of node n are 2n and 2n
    // + 1. Three states give 4 leaves at indexes 4 to 7; the spare one keeps kNone and is never
    // reported.
    while (leaves_ < d.states.size())
      leaves_ *= 2;
    min_.assign(2 * leaves_, kNone);
    for (std::size_t j = 0; j < d.states.size(); ++j) {
      const dlg::dlg_view::state_row& s = d.states[j];
      if (!s.trigger.empty() && s.has_weight)
        min_[leaves_ + j] = s.weight;
    }
    // Parents are filled from the highest index down, so both children are final before their
    // minimum is taken. Node 1 is the root and index 0 stays unused.
    for (std::size_t n = leaves_ - 1; n > 0; --n)
      min_[n] = std::min(min_[2 * n], min_[2 * n + 1]);
  }

  // Calls f(j) for every state j after `i` with a weight below `weight`, in
  // increasing order.
  template <typename F>
  void for_each_below(std::size_t i, std::int64_t weight, F f) const {
    visit(1, 0, leaves_, i + 1, weight, f);
  }

 private:
  // Wider than a state's 32-bit weight, so no real weight can equal the mark for a state that has
  // no trigger or no weight.
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

  template <typename F>
  void visit(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
             std::int64_t weight, F& f) const {
    // Skips a range that ends before `from` or holds nothing below `weight`. With weights 5, 3, 7,
    // 4 and a query for state 0 at weight 5, leaf 0 is cut by position and leaf 2 by its 7,
    // leaving states 1 and 3. Visiting the left half first keeps the results in increasing order.
    if (hi <= from || min_[node] >= weight)
      return;
    if (hi - lo == 1) {
      f(lo);
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    visit(2 * node, lo, mid, from, weight, f);
    visit(2 * node + 1, mid, hi, from, weight, f);
  }

  std::size_t leaves_ = 1;
  std::vector<std::int64_t> min_;  // node n covers leaves [n's range); leaf j at leaves_ + j
};

// Orders origins by the state they lead to, for searching one dialogue's.
struct state_order {
  bool operator()(const dlg::origin_table::origin& o, std::int32_t state) const {
    return o.target_state < state;
  }
  bool operator()(std::int32_t state, const dlg::origin_table::origin& o) const {
    return state < o.target_state;
  }
};

// Runs `f`; a failure is reported on standard output with `format` (the
// number of the state or transition, the failure's text) and passed on.
template <typename F>
void reported(const char* format, std::int32_t n, F f) {
  try {
    f();
  } catch (const std::exception& e) {
    util::write_channel(stdout, util::format(format, n, failure_text(e)));
    // Rethrowing lets the enclosing level report too: a bad transition prints its own line first,
    // then the line of the state that holds it.
    throw;
  }
}

// Writes one dialogue, or one state of it, in a single run. It keeps references to the view, the
// lookup and the output strings, so these must outlive it; the settings are copied, so they stay
// the same throughout the run.
class emitter {
 public:
  emitter(const dlg::dlg_view& d, const string_lookup& strings, const tlk_strings* tables,
          std::string& out, std::string* tra)
      : d_(d),
        strings_(strings),
        tables_(tables),
        out_(out),
        tra_(tra),
        settings_(dlg::settings()),
        trivial_weights_(weights_are_trivial(d)) {}

  void emit(std::optional<std::int32_t> only_state) {
    if (tra_ != nullptr && settings_.emit_comments)
      *tra_ += "// " + d_.name + " translation file\n";
    // A single state is written without the BEGIN line, which lets emit_d_replace place it under
    // its own heading. The index is checked before the cast, so a negative one fails here and does
    // not wrap to a huge value.
    if (only_state) {
      if (*only_state < 0 || static_cast<std::size_t>(*only_state) >= d_.states.size())
        throw Failure("emit_d: no state " + std::to_string(*only_state));
      emit_state_reported(*only_state);
      return;
    }
    emit_begin();
    for (std::size_t i = 0; i < d_.states.size(); ++i)
      emit_state_reported(static_cast<std::int32_t>(i));
  }

 private:
  void emit_begin() {
    out_ += "BEGIN ~" + d_.name + "~";
    if (d_.flags != 0) {
      out_ += ' ';
      append_int(out_, d_.flags);
      if (settings_.emit_comments)
        out_ += " // non-zero flags may indicate non-pausing dialogue";
    }
    out_ += '\n';
    if (settings_.emit_comments && !trivial_weights_) {
      const std::string bar(50, '/');
      out_ += bar + "\n// WARNING: this file contains non-trivial WEIGHTs\n" + bar + "\n";
    }
  }

  void emit_state_reported(std::int32_t i) {
    reported("ERROR: problem emitting state %d: %s\n", i, [&] { emit_state(i); });
  }

  void emit_state(std::int32_t i) {
    const dlg::dlg_view::state_row& s = d_.states[static_cast<std::size_t>(i)];
    out_ += "\nIF "sv;
    // The same two conditions decide which states enter later_weights, so a state that can be
    // listed there is also one that gets a WEIGHT.
    if (!trivial_weights_ && !s.trigger.empty() && s.has_weight)
      emit_weight(i, s.weight);
    out_ += '~';
    dlg::normalize_for_d_into(out_, s.trigger);
    out_ += "~ THEN BEGIN "sv;
    append_int(out_, i);
    if (settings_.emit_from_comments && settings_.emit_comments)
      emit_origins(i);
    out_ += "\n  SAY "sv;
    emit_string(s.say);
    out_ += '\n';
    const auto transitions = d_.transitions_of(s);
    for (std::size_t j = 0; j < transitions.size(); ++j)
      emit_transition_reported(transitions[j], static_cast<std::int32_t>(j));
    out_ += "END\n"sv;
  }

  void emit_weight(std::int32_t i, std::int32_t weight) {
    out_ += "WEIGHT #"sv;
    append_int(out_, weight);
    out_ += ' ';
    // Without comments the list is not needed, so the tree is never built.
    if (!settings_.emit_comments)
      return;
    if (!later_)
      later_.emplace(d_);
    bool any = false;
    later_->for_each_below(static_cast<std::size_t>(i), weight, [&](std::size_t k) {
      // The count runs over the whole dialogue, not one state, so it bounds the total size of all
      // the lists together.
      if (++listed_ > kMaxListed)
        throw Failure("emit_d: too many states whose triggers are tested out of order");
      if (!any)
        out_ += "/* Triggers after states #:";
      any = true;
      out_ += ' ';
      append_int(out_, static_cast<std::int64_t>(k));
    });
    if (any)
      out_ += " even though they appear after this state */\n";
  }

  // " // from:" and every recorded origin of state i, the most recent first.
  void emit_origins(std::int32_t i) {
    out_ += " // from:"sv;
    const dlg::origin_table& table = dlg::from_table();
    if (!origins_) {
      own_id_ = table.id_of(d_.name);
      origins_ = own_id_ ? table.sources(*own_id_) : std::span<const dlg::origin_table::origin>();
    }
    // The binary search relies on the table's origins being sorted by target state. Transition 1
    // of state 3 prints as "3.1" when it lies in this dialogue, and with its dialogue's name and a
    // colon in front when it lies in another.
    const auto [first, last] =
        std::equal_range(origins_->begin(), origins_->end(), i, state_order{});
    for (auto o = std::make_reverse_iterator(last); o != std::make_reverse_iterator(first); ++o) {
      out_ += ' ';
      if (o->source != own_id_) {  // names and ids go one to one
        out_ += table.name(o->source);
        out_ += ':';
      }
      append_int(out_, o->state);
      out_ += '.';
      append_int(out_, o->transition);
    }
  }

  void emit_transition_reported(const dlg::dlg_view::transition_row& t, std::int32_t j) {
    reported("ERROR: problem emitting trans %d: %s\n", j, [&] { emit_transition(t); });
  }

  void emit_transition(const dlg::dlg_view::transition_row& t) {
    out_ += "  IF ~"sv;
    if (t.has_trigger)
      dlg::normalize_for_d_into(out_, t.trigger);
    out_ += "~ THEN"sv;
    if (t.has_reply) {
      out_ += " REPLY "sv;
      emit_string(t.reply);
    }
    if (t.has_action) {
      out_ += " DO ~"sv;
      dlg::normalize_for_d_into(out_, t.action);
      out_ += '~';
    }
    if (t.has_journal) {
      out_ += " JOURNAL "sv;
      emit_string(t.journal);
    }
    if (t.flags != 0) {
      out_ += " FLAGS "sv;
      append_int(out_, t.flags);
    }
    emit_target(t);
    out_ += '\n';
  }

  void emit_target(const dlg::dlg_view::transition_row& t) {
    using target = dlg::dlg_view::target_kind;
    if (t.target == target::exit) {
      out_ += " EXIT"sv;
    } else if (t.target == target::absolute) {
      const std::string_view dialogue = d_.target_dialogue(t);
      // The names are compared byte for byte, so a target spelled in another case is written as
      // EXTERN.
      if (dialogue == d_.name) {
        out_ += " GOTO "sv;
      } else {
        out_ += " EXTERN ~"sv;
        out_ += dialogue;
        out_ += "~ "sv;
      }
      // A label is a word; only a damaged file holds a negative state, and
      // "-5" reads back only as a quoted label.
      if (t.next_state < 0)
        out_ += '~';
      append_int(out_, t.next_state);
      if (t.next_state < 0)
        out_ += '~';
    } else if (t.target == target::symbolic) {
      throw Failure("emit_d : symbolic next");
    } else {
      throw Failure("emit_d : unresolved COPY_TRANS");
    }
  }

  void emit_string(const dlg::dlg_view::text& s) {
    const std::int32_t n = string_number(s);
    if (tra_ != nullptr) {
      // Must come before emit_tra_string, which reads male_ and female_ as the texts of string n.
      strings_(n, male_, female_);
      emit_tra_string(n);
    } else {
      emit_plain_string(n);
    }
  }

  // For string 5 the settings give four forms: "#5" alone, "#5" with the text in a comment, the
  // text alone, or the text with "#5" in a comment. The first returns early and so looks up no
  // text.
  void emit_plain_string(std::int32_t n) {
    const bool comments = settings_.emit_comments;
    if (!settings_.emit_text) {
      out_ += '#';
      append_int(out_, n);
      if (!comments)
        return;
      out_ += " /* "sv;
    }
    emit_display(n);
    if (!settings_.emit_text) {
      out_ += " */"sv;
    } else if (comments) {
      out_ += " /* #"sv;
      append_int(out_, n);
      out_ += " */"sv;
    }
  }

  // The display text of string n, then the female one where it differs.
  void emit_display(std::int32_t n) {
    // Without tables both texts are copied into the reusable buffers; with them the text is
    // appended straight from the table, and male_ and female_ are left untouched.
    if (tables_ == nullptr) {
      strings_(n, male_, female_);
      out_ += male_;
      if (!female_.empty() && female_ != male_) {
        out_ += ' ';
        out_ += female_;
      }
      return;
    }
    const tlk::display_parts male = tlk::tlk_display_parts(*tables_->male, n);
    tlk::append_display(out_, male, n);
    if (tables_->female == nullptr)
      return;
    const tlk::display_parts female = tlk::tlk_display_parts(*tables_->female, n);
    if (female != male) {
      out_ += ' ';
      tlk::append_display(out_, female, n);
    }
  }

  void emit_tra_string(std::int32_t n) {
    const auto [k, added] = translations().number_for(male_, n, strings_);
    // A text seen before gets only its @ reference, so its TRA entry is written once, at first
    // use.
    if (added)
      write_tra_entry(k, n);
    out_ += '@';
    append_int(out_, k);
    if (settings_.emit_comments) {
      out_ += " /* "sv;
      out_ += male_;
      out_ += " #"sv;
      append_int(out_, n);
      out_ += " */"sv;
    }
  }

  void write_tra_entry(std::int32_t k, std::int32_t n) {
    std::string& tra = *tra_;
    append_tra_number(tra, k);
    if (settings_.emit_transref) {
      tra += '#';
      append_int(tra, n);
      tra += " /* "sv;
    }
    tra += male_;
    if (!female_.empty() && female_ != male_) {
      tra += ' ';
      tra += female_;
    }
    if (settings_.emit_transref)
      tra += " */"sv;
    tra += '\n';
  }

  const dlg::dlg_view& d_;
  const string_lookup& strings_;
  const tlk_strings* tables_;  // the texts in place, when given (then strings_ serves TRA only)
  std::string& out_;
  std::string* tra_;
  const dlg::emit_settings settings_;
  const bool trivial_weights_;
  std::string male_, female_;  // reused by every string lookup
  // Every state may list every later one: a hostile dialogue could ask for
  // terabytes of "Triggers after states" lists. Real ones list a few.
  static constexpr std::size_t kMaxListed = std::size_t{1} << 20;
  std::optional<later_weights> later_;  // built at the first WEIGHT line
  std::size_t listed_ = 0;
  // The from table's origins of d_.name, looked up at the first state.
  std::optional<std::span<const dlg::origin_table::origin>> origins_;
  std::optional<std::uint32_t> own_id_;  // d_.name's id in the from table
};

}  // namespace

// Appends to d_text and tra_text without clearing them, so callers can put a header in front or
// collect several states. A null tra_text selects plain strings over @ references.
void emit_d_text(const dlg::dlg_view& d, const string_lookup& strings, std::string& d_text,
                 std::string* tra_text, std::optional<std::int32_t> only_state,
                 const tlk_strings* tables) {
  stats::stats_time("emit D",
                    [&] { emitter(d, strings, tables, d_text, tra_text).emit(only_state); });
}

void emit_d_text(const dlg::dlg& d, const string_lookup& strings, std::string& d_text,
                 std::string* tra_text, std::optional<std::int32_t> only_state) {
  dlg::dlg_view view;
  dlg::view_records(d, view);
  emit_d_text(view, strings, d_text, tra_text, only_state);
}

void emit_d(const dlg::dlg_view& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header,
            text_buffers& buffers, const tlk_strings* tables) {
  // The caller's buffers are overwritten but keep their capacity, which saves allocations when
  // many dialogues are written in turn.
  std::string& text = buffers.d_text;
  std::string& tra = buffers.tra_text;
  text.assign(header);
  tra.clear();
  // Nothing has been written yet at this point, so a failure while emitting leaves both files
  // without any partial dialogue text.
  emit_d_text(d, strings, text, tra_out != nullptr ? &tra : nullptr, std::nullopt, tables);
  d_out.write(text);
  if (tra_out != nullptr)
    tra_out->write(tra);
  util::log_or_print("[%s] created from [%s.DLG]\n", output_name, d.name);
  d_out.close();
  if (tra_out != nullptr)
    tra_out->close();
}

void emit_d(const dlg::dlg& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header,
            text_buffers& buffers) {
  dlg::dlg_view view;
  dlg::view_records(d, view);
  emit_d(view, output_name, strings, d_out, tra_out, header, buffers);
}

void emit_d(const dlg::dlg& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header) {
  text_buffers buffers;
  emit_d(d, output_name, strings, d_out, tra_out, header, buffers);
}

namespace {

bool same_transition(const dlg::dlg_transition& a, const dlg::dlg_transition& b) {
  return a.flags == b.flags && a.reply_text == b.reply_text && a.journal_text == b.journal_text &&
         a.trigger == b.trigger && a.action == b.action && a.next == b.next;
}

}  // namespace

// Compares the transitions by content, not by pointer. The sizes are checked first, so the loop
// can index both lists with one counter.
bool same_state(const dlg::dlg_state& a, const dlg::dlg_state& b) {
  if (!(a.say_text == b.say_text && a.state_trigger == b.state_trigger && a.weight == b.weight &&
        a.label == b.label && a.transitions.size() == b.transitions.size()))
    return false;
  for (std::size_t i = 0; i < a.transitions.size(); ++i)
    if (!same_transition(*a.transitions[i], *b.transitions[i]))
      return false;
  return true;
}

void emit_d_replace(std::FILE* out, const dlg::dlg& from, const dlg::dlg& to,
                    const string_lookup& strings) {
  // States are paired by index, so the two dialogues must have equally many. The text of a changed
  // state comes from `to`, under the name of `from`.
  if (from.states.size() != to.states.size())
    throw Failure("different number of states");
  std::string text = "REPLACE ~" + from.name + "~\n\n";
  dlg::dlg_view view;
  dlg::view_records(to, view);
  try {
    for (std::size_t i = 0; i < from.states.size(); ++i)
      if (!same_state(*from.states[i], *to.states[i]))
        emit_d_text(view, strings, text, nullptr, static_cast<std::int32_t>(i));
  } catch (...) {
    util::write_channel(out, text);  // what was printed before the failure stays printed
    throw;
  }
  text += "\nEND\n";
  util::write_channel(out, text);
}

}  // namespace tavik::d_emitter
