/*
 * Turns APPEND, APPEND_COL and SET_COL actions into new table files. Each run function loads the
 * whole table, checks it, builds the full new text in a string and only then writes it under
 * override/, so a failed condition or a line count mismatch leaves the table as it was. The two
 * column actions share a loading step that stops with a message on an empty table, and a check
 * that there is one item per line; APPEND does neither and also accepts an empty table. APPEND and
 * APPEND_COL share the condition check, each with its own messages.
 */
#include "installer/action_table.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "installer/action_support.h"
#include "installer/patch.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_only;
using util::log_or_print;

// The messages of one kind of table action for its conditions; each takes
// the file and the condition's value.
struct condition_messages {
  // The suffix names the condition and the prefix its outcome: not_unless is for an Unless text
  // that was found, so the action is off. The first four formats take two strings, the two eval
  // ones a string and a number, and this must match the log calls below.
  std::string may_contain, not_contain, not_unless, may_unless, not_eval, may_eval;
};

// Tests one condition on the table's raw bytes. The text tests are plain, case-sensitive substring
// searches, so an empty text makes If hold and Unless fail.
bool table_condition_holds(const TpWhen& w, std::string_view bytes, const std::string& file,
                           const condition_messages& m) {
  return std::visit(detail::overloaded{
                        [&](const when::If& c) {
                          const bool holds = bytes.find(c.text) != std::string_view::npos;
                          log_only(holds ? m.may_contain : m.not_contain, file, c.text);
                          return holds;
                        },
                        [&](const when::Unless& c) {
                          const bool holds = bytes.find(c.text) == std::string_view::npos;
                          log_only(holds ? m.may_unless : m.not_unless, file, c.text);
                          return holds;
                        },
                        [&](const when::IfSizeIs& c) {
                          // The size is that of the table as loaded, before any line ends are
                          // changed. This test logs nothing.
                          return static_cast<std::int64_t>(bytes.size()) == c.size;
                        },
                        [&](const when::IfEval& c) {
                          const std::int32_t value = eval_expr(*c.condition);
                          log_only(value != 0 ? m.may_eval : m.not_eval, file, value);
                          return value != 0;
                        },
                    },
                    w);
}

bool table_conditions_hold(const std::vector<TpWhen>& whens, std::string_view bytes,
                           const std::string& file, const condition_messages& m) {
  // Stops at the first condition that fails, so later ones are neither evaluated nor logged; an
  // empty list holds.
  return std::all_of(whens.begin(), whens.end(),
                     [&](const TpWhen& w) { return table_condition_holds(w, bytes, file, m); });
}

// APPEND's messages quote the first ten bytes of the appended text.
condition_messages append_messages(std::string_view text) {
  // Written into the format as data, so a "%" in the text stays a "%".
  std::string head;
  // The ten bytes are counted before doubling: "50% more gold" gives the head "50%% more g", which
  // prints as "50% more g".
  for (char c : text.substr(0, 10)) {
    head += c;
    if (c == '%')
      head += '%';
  }
  return {
      .may_contain = "May append [" + head + "...] to [%s] because it DOES contain [%s]\n",
      .not_contain = "Not appending [" + head + "...] to [%s] because it does NOT contain [%s]\n",
      .not_unless = "Not appending [" + head + "...] to [%s] because it DOES contains [%s]\n",
      .may_unless = "May append [" + head + "...] to [%s] because it does NOT contain [%s]\n",
      .not_eval = "Not appending [" + head + "] to [%s] because condition evaluates to %d\n",
      .may_eval = "May appending [" + head + "] to [%s] because condition evaluates to %d\n"};
}

const condition_messages kAppendColMessages = {
    .may_contain = "May append cols to [%s] because it DOES contain [%s]\n",
    .not_contain = "Not appending cols to [%s] because it does NOT contain [%s]\n",
    .not_unless = "Not appending cols to [%s] because it DOES contains [%s]\n",
    .may_unless = "May append cols to [%s] because it does NOT contain [%s]\n",
    .not_eval = "Not appending cols to [%s] because condition evaluates to %d\n",
    .may_eval = "May append cols to [%s] because condition evaluates to %d\n"};

// The table's bytes, or nullopt (after the message) when it is empty or
// missing and allowed to be.
std::optional<std::string> nonempty_table(tp_context& ctx, const std::string& file) {
  std::string bytes = detail::game_resource(ctx, util::to_upper(file));
  if (!bytes.empty())
    return bytes;
  log_or_print("[%s]: empty or does not exist\n", file);
  return std::nullopt;
}

// The lines of the table, one per item; a count mismatch fails the action.
std::vector<std::string_view> lines_for_items(std::string_view bytes, const std::string& file,
                                              std::size_t items, std::string_view verb) {
  // The result holds views, so the bytes must outlive it; both callers keep the table in a local
  // until the new text is written.
  std::vector<std::string_view> lines = detail::table_lines(bytes);
  if (lines.size() == items)
    return lines;
  log_and_print(
      "Cannot %s column-wise because there are %d lines in %s but I was only given %d things to "
      "append\n",
      verb, lines.size(), file, items);
  throw Failure("cannot " + std::string(verb) + " column-wise to " + file);
}

void append_padded(std::string& out, std::string_view field) {
  // Pads to 20 characters: "SWORD" gets 15 blanks, and an empty field becomes 20 blanks.
  out.append(field);
  if (field.size() < 20)
    out.append(20 - field.size(), ' ');
}

}  // namespace

std::string appended_table(std::string_view old, std::string_view text) {
  std::string out;
  out.reserve(old.size() + text.size() + 8);
  // Every run of line-end bytes, and the end of the old text, becomes one CR LF.
  std::size_t i = 0;
  // If the old text is "a", two LFs and "b", and the new text is "c", the result is a, b and c,
  // each followed by one CR LF. Blank lines inside the table vanish, and a last line without a
  // line end gets one, so the new text starts on its own line.
  while (i < old.size()) {
    // The search gives npos when no line end is left; the min turns that into the end of the text,
    // so the last piece is copied whole.
    const std::size_t end = std::min(old.find_first_of("\r\n", i), old.size());
    out.append(old.substr(i, end - i));
    out += "\r\n";
    i = old.find_first_not_of("\r\n", end);
    if (i == std::string_view::npos)
      i = old.size();
  }
  // The loop does not run for an empty table, so its CR LF is added here and the new text lands on
  // the second line.
  if (old.empty())
    out += "\r\n";
  out.append(text);
  out += "\r\n";
  return out;
}

void run_append(tp_context& ctx, const action::Append& a) {
  log_and_print("Appending game text ...\n");
  const std::string old = detail::game_resource(ctx, util::to_upper(a.file));
  if (!table_conditions_hold(a.whens, old, a.file, append_messages(a.text)))
    return;
  detail::write_game_file("override/" + a.file, appended_table(old, a.text));
  log_or_print("Appended text to [%s]\n", a.file);
}

void run_append_col(tp_context& ctx, const action::AppendCol& a) {
  log_and_print("Appending game text column-wise ...\n");
  const std::optional<std::string> bytes = nonempty_table(ctx, a.file);
  // The order matters: the bytes are dereferenced only after the check that there are any.
  if (!bytes || !table_conditions_hold(a.whens, *bytes, a.file, kAppendColMessages))
    return;
  const auto lines = lines_for_items(*bytes, a.file, a.items.size(), "append");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.append(lines[i]);
    // The blank is written even before an empty item, which then leaves the line's fields as they
    // were.
    out += ' ';
    out += a.items[i];
    out += "\r\n";
  }
  detail::write_game_file("override/" + a.file, out);
  log_or_print("Appended text to [%s] column-wise\n", a.file);
}

void run_set_col(tp_context& ctx, const action::SetCol& a) {
  log_and_print("Setting game text column-wise ...\n");
  const std::optional<std::string> bytes = nonempty_table(ctx, a.file);
  if (!bytes)
    return;
  const auto lines = lines_for_items(*bytes, a.file, a.items.size(), "set");
  // Columns count from 0, and a negative number is taken as 0; without the clamp the cast would
  // make it a huge index and the item would land at the end of every line.
  const auto column = static_cast<std::size_t>(std::max(a.column, 0));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The line is rebuilt from its fields, so its old spacing is lost and each field is padded
    // anew.
    const auto fields = detail::line_fields(lines[i]);
    for (std::size_t f = 0; f < fields.size(); ++f)
      append_padded(out, f == column ? std::string_view(a.items[i]) : fields[f]);
    // A line too short for the column gets the item right after its last field, with no filler:
    // with 2 fields and column 5 the item becomes the third field.
    if (fields.size() <= column)
      append_padded(out, a.items[i]);
    out += "\r\n";
  }
  detail::write_game_file("override/" + a.file, out);
  log_or_print("Set text in [%s] column-wise\n", a.file);
}

}  // namespace tavik::tp
