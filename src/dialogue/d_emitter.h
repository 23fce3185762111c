// The D emitter: prints a loaded dialogue as D source that compiles back into
// an equivalent DLG, optionally moving every string into a coupled TRA file.
// The driver calls it for each DLG file argument; the dialogue comparison
// prints the states that differ through its single-state mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue/dlg.h"

namespace tavik::util {
class out_file;
}

namespace tavik::d_emitter {

// Fills `display` with the display text of string number `n` ("~text~" with
// " [sound]", or "<Invalid Strref n>") and `female` with that of the female
// table (empty when the game has none). The buffers are reused between calls.
using string_lookup =
    std::function<void(std::int32_t n, std::string& display, std::string& female)>;

// The game's string tables, which the emitter reads the display texts of in
// place (what `tlk::tlk_display` shows) instead of through a lookup. Both
// must outlive the emitting; `female` is nullptr when the game has none.
struct tlk_strings {
  const tlk::tlk_table* male;
  const tlk::tlk_table* female;
};

// Translation numbering, process-wide and never reset during a run: several
// dialogues converted in one run number their TRA entries in one sequence,
// and a display text already given a number is referred to by it again.
//
// A run may number hundreds of thousands of texts, so the table keeps no
// copy of them: only a hash of each text and the string number that first
// showed it. A hash that matches is confirmed by showing that string number
// again, which requires the lookup to show the same texts for the whole run
// (the string tables do not change while dialogues are converted).
class translation_state {
 public:
  // The number of `display`, the text that string `n` shows, and whether it
  // was handed out now (then it is the next number of the run).
  std::pair<std::int32_t, bool> number_for(std::string_view display, std::int32_t n,
                                           const string_lookup& strings);
  std::int32_t counter = 0;  // the last number handed out; the first entry is @1

 private:
  struct slot {
    std::uint64_t hash = 0;  // 0: empty
    std::int32_t number = 0;
    std::int32_t strref = 0;
  };
  void grow();

  std::vector<slot> slots_;  // open addressing, size a power of two
  std::size_t used_ = 0;
  std::string shown_, shown_female_;  // scratch for confirming a match
};
translation_state& translations();

// Appends the D text of `d` to `d_text` and, when `tra_text` is given, its new
// TRA entries to `tra_text`. `only_state` selects single-state mode: no BEGIN
// line, only that state. Reads `dlg::settings()` and `dlg::from_table()`.
// Throws Failure when a text is not a string number or a target is
// unresolved, after printing which transition and state failed; the buffers
// then hold the text up to the failure.
void emit_d_text(const dlg::dlg& d, const string_lookup& strings, std::string& d_text,
                 std::string* tra_text, std::optional<std::int32_t> only_state = std::nullopt);
// The same from the rows of a dialogue; with `tables`, D text shows their
// strings in place and `strings` serves the TRA numbering only.
void emit_d_text(const dlg::dlg_view& d, const string_lookup& strings, std::string& d_text,
                 std::string* tra_text, std::optional<std::int32_t> only_state = std::nullopt,
                 const tlk_strings* tables = nullptr);

// The whole dialogue into `d_out`, after `header` (the driver's comment
// lines), and `tra_out`; then "[output_name] created from [NAME.DLG]", then
// both files are closed (replaced atomically). Each file gets one write. On a
// failure neither is closed, so files they replace keep their old contents.
void emit_d(const dlg::dlg& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header = {});

// Text buffers kept from one dialogue to the next: a run over thousands of
// dialogues then allocates (and the system maps) their memory once.
struct text_buffers {
  std::string d_text, tra_text;
};
// `emit_d` building both texts in `buffers`, whose old contents are dropped.
void emit_d(const dlg::dlg& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header,
            text_buffers& buffers);
void emit_d(const dlg::dlg_view& d, const std::string& output_name, const string_lookup& strings,
            util::out_file& d_out, util::out_file* tra_out, std::string_view header,
            text_buffers& buffers, const tlk_strings* tables = nullptr);

// A D REPLACE action that turns `from` into `to`: every state whose two
// versions differ, printed from `to`. Throws Failure "different number of
// states". The channel stays open.
void emit_d_replace(std::FILE* out, const dlg::dlg& from, const dlg::dlg& to,
                    const string_lookup& strings);

// Deep equality of two states: texts, trigger, weight, label and every
// transition's fields.
bool same_state(const dlg::dlg_state& a, const dlg::dlg_state& b);

}  // namespace tavik::d_emitter
