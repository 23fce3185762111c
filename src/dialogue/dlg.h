// The dialogue model shared by every dialogue tool: the records of
// lang/dialogue.h under their dialogue names, the settings of the tools, the
// table of origins, and the DLG file format. The same records hold
// dialogues that are still symbolic (labels, literal texts, translation
// references) while the compiler works on them; only resolved dialogues
// (string numbers, numeric targets) can be written to a DLG file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "lang/dialogue.h"
#include "resources/tlk.h"

namespace tavik::util {
class out_file;
}

namespace tavik::dlg {

using tlk::string_pair;

// The records live in the language layer (the D parser builds them); the
// dialogue tools name them through this namespace.
using lang::absolute;
using lang::copy_trans;
using lang::dlg;
using lang::dlg_ptr;
using lang::dlg_state;
using lang::dlg_transition;
using lang::exit_target;
using lang::local_string;
using lang::state_ptr;
using lang::strref;
using lang::symbolic;
using lang::tlk_string;
using lang::tra_ref;
using lang::transition_ptr;
using lang::transition_target;

// ---- Settings of the dialogue tools ---------------------------------------------

// Process-wide; the driver's options change them, the loader and the D
// emitter read them.
struct emit_settings {
  bool emit_from_comments = true;  // --nofrom clears: the loader records origins only while set
  bool emit_comments = true;       // --nocom clears
  bool emit_text = false;          // --text sets
  bool emit_transref = false;      // --transref sets
};
emit_settings& settings();

// Which transitions lead to a state: for every (target dialogue, target state),
// the (source dialogue, source state, transition position) of each `absolute`
// target the loader has read, in the order recorded. Entries are never removed
// during a run. Dialogue names are kept once each (a run may record hundreds of
// thousands of entries over a few thousand names), and the entries are one
// array, put in target order when first looked up after an `add`.
class origin_table {
 public:
  struct origin {
    std::uint32_t source;  // a name id: see `name`
    std::int32_t state;
    std::int32_t transition;
    std::uint32_t target;  // the name id and state it leads to
    std::int32_t target_state;
  };

  void add(std::string_view target, std::int32_t target_state, std::string_view source,
           std::int32_t state, std::int32_t transition);
  // The origins recorded for (target, state), oldest first; valid until the next `add`.
  std::span<const origin> sources(std::string_view target, std::int32_t state) const;
  // The same through the target's name id (nullopt: the name was never recorded).
  std::optional<std::uint32_t> id_of(std::string_view name) const;
  std::span<const origin> sources(std::uint32_t target, std::int32_t state) const;
  // Every origin recorded for `target`, in state order (each state's oldest
  // first); valid until the next `add`.
  std::span<const origin> sources(std::uint32_t target) const;
  // Names are recorded once; the ids stay valid for the run.
  std::uint32_t intern(std::string_view name);
  void add(std::uint32_t target, std::int32_t target_state, std::uint32_t source,
           std::int32_t state, std::int32_t transition);
  const std::string& name(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return origins_.size(); }
  void clear();

 private:
  void sort_new_origins() const;
  // Sorts [first, end of origins_) by target and state, keeping the order of
  // equal origins. REQUIRES: every target there is below names_.size().
  void sort_by_counting(std::vector<origin>::iterator first) const;

  std::vector<std::string> names_;
  // Looked up by view, without a copy of the name.
  struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, std::uint32_t, name_hash, std::equal_to<>> name_ids_;
  // In target order up to `sorted_`, then in the order added; lookups sort
  // the rest in (a stable sort: each target's origins keep their order).
  mutable std::vector<origin> origins_;
  mutable std::size_t sorted_ = 0;
};
// The run's one table (the "from table" that the "// from:" comments list).
origin_table& from_table();

// ---- Building records -------------------------------------------------------------

// A new transition record with the same field values (texts and target copied).
transition_ptr copy_transition(const dlg_transition& t);
// A state with an empty trigger and no weight.
state_ptr make_state(tlk_string say_text, std::string label,
                     std::vector<transition_ptr> transitions);
// A state with one transition, to `label` in `dialogue` (symbolic).
state_ptr make_chain_state(tlk_string say_text, std::string label, std::string dialogue,
                           std::string target_label);
// A transition with flags 0, no texts, no trigger, no action.
transition_ptr make_transition(transition_target next);

// The string number of a `strref`. Throws Failure "tlk_ify: ls" for a literal
// string and "tlk_ify: ts" for a translation reference.
std::int32_t tlk_ify(const tlk_string& s);

// Script texts end each condition or action at a closing parenthesis: every
// ")" followed by a run of CR, LF, tab or blank becomes ")" CR LF (for DLG
// files) or, after variable substitution, ")" LF (for D text). A ")" at the
// very end of the text stays as it is.
std::string normalize_for_dlg(std::string_view text);
std::string normalize_for_d(std::string_view text);
// `normalize_for_d(text)` appended to `out`.
void normalize_for_d_into(std::string& out, std::string_view text);

// ---- The DLG V1.0 file format --------------------------------------------------------
//
// Little-endian 32-bit integers; offsets from the start of the file.
//   header, 52 bytes:  0 "DLG V1.0" | 8 states | 12 state offset | 16 transitions |
//     20 transition offset | 24 state-trigger offset | 28 state triggers |
//     32 transition-trigger offset | 36 transition triggers | 40 action offset |
//     44 actions | 48 flags
//   state, 16 bytes:  say strref | first transition | transitions | state trigger (-1: none)
//   transition, 32 bytes:  0 flags | 4 reply strref | 8 journal strref |
//     12 trigger index | 16 action index | 20 next dialogue (8, NUL-padded) | 28 next state
//   trigger and action entries, 8 bytes:  text offset | text length (no terminator)
// Transition flag bits: 0 reply, 1 trigger, 2 action, 3 exit, 4 journal; the
// higher bits pass through.

inline constexpr std::int32_t kHasReply = 1;
inline constexpr std::int32_t kHasTrigger = 2;
inline constexpr std::int32_t kHasAction = 4;
inline constexpr std::int32_t kExits = 8;
inline constexpr std::int32_t kHasJournal = 16;

// Parses a DLG image named `name` (the dialogue's name is its upper case).
// Never throws: a wrong signature, a truncated image or a table outside the
// image gives the dialogue {name, no states, flags 0} marked `damaged` (an
// empty image, a resource allowed to be missing, is not). Only failures of
// the program's own kind are caught. Prints the "too small"
// warning, a per-state error, invalid-trigger warnings, then "[NAME.DLG]
// loaded". Records the origins of its targets in `from_table()` while
// `emit_from_comments` is set (only when the whole image loaded).
dlg load_dlg(std::string_view name, std::string_view bytes);
// What `load_dlg` prints and records, without building the dialogue: the
// first of the driver's two readings of an image.
void scan_dlg(std::string_view name, std::string_view bytes);
// The parse of `load_dlg` without any message and without recording origins:
// for an image that was read once in this run already.
dlg reload_dlg(std::string_view name, std::string_view bytes);

// ---- A dialogue read in place --------------------------------------------------------

// What the D emitter prints of a dialogue, as flat rows whose texts are views:
// read straight from a DLG image (the rows' buffers are kept from one image
// to the next, so a run over thousands of dialogues builds no records), or
// made from the records. The views refer to the image or the records, which
// must outlive every use of the rows.
struct dlg_view {
  // A text field: a string number, or a text the emitter cannot print.
  struct text {
    enum class kind : std::uint8_t { number, literal, translation };
    kind k = kind::number;
    std::int32_t number = 0;
  };
  enum class target_kind : std::uint8_t { exit, absolute, symbolic, copy_trans };
  struct state_row {
    text say;
    std::string_view trigger;  // empty: none
    bool has_weight = false;
    std::int32_t weight = 0;
    std::size_t first = 0;  // its transitions: [first, first + count) of `transitions`
    std::size_t count = 0;
  };
  struct transition_row {
    std::int32_t flags = 0;  // as the record holds them: bits 0-4 are the fields below
    bool has_reply = false, has_journal = false, has_trigger = false, has_action = false;
    text reply, journal;
    std::string_view trigger, action;
    target_kind target = target_kind::exit;
    std::uint32_t name_at = 0, name_size = 0;  // an absolute target's dialogue, in `names`
    std::int32_t next_state = 0;
  };

  std::string name;  // upper case
  std::int32_t flags = 0;
  bool damaged = false;
  std::vector<state_row> states;
  std::vector<transition_row> transitions;
  std::string names;  // the dialogue names of absolute targets, end to end

  std::string_view target_dialogue(const transition_row& t) const {
    return std::string_view(names).substr(t.name_at, t.name_size);
  }
  std::span<const transition_row> transitions_of(const state_row& s) const {
    return std::span(transitions).subspan(s.first, s.count);
  }
};

// The parse of `reload_dlg` into `view` (its old rows are dropped): no
// message, no origins recorded, and the same empty dialogue for a bad image.
void read_dlg_view(std::string_view name, std::string_view bytes, dlg_view& view);
// The rows of a record dialogue, whose records `view` then refers to.
void view_records(const dlg& d, dlg_view& view);

// The DLG image of a resolved dialogue. Renumbers every state's label to its
// index first (this changes `d`). Throws Failure "tlk_ify: ..." for a text
// that is not a string number, "emit_dlg symbolic transition" or "unresolved
// COPY_TRANS" for an unresolved target.
std::string marshal_dlg(dlg& d);
// Writes `marshal_dlg(d)` to `out`, closes it (the atomic replace happens
// there) and prints the "saved" line. On a failure `out` is left open, so
// the file it replaces keeps its old contents once `out` is destroyed.
void save_dlg(dlg& d, util::out_file& out);

}  // namespace tavik::dlg
