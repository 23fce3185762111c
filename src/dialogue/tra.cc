/*
 * Turns strings of several forms into string numbers. A reference is first followed through the
 * top translation table to a text or a number; a number passes through, while a text is looked for
 * in the game's string tables, then among the session's pending strings, and is queued there if
 * neither has it. The session carries the shared state: the table stack, the pending strings and
 * the memory of resolved references. Changes to the stack and forced strings empty that memory,
 * because an @N could otherwise be answered with a stale number.
 */
#include "dialogue/tra.h"

#include <algorithm>
#include <unordered_set>

#include "core/failure.h"
#include "core/log.h"
#include "core/stats.h"
#include "resources/load.h"
#include "resources/tlk.h"

namespace tavik::tra {

// ---- The stack ------------------------------------------------------------------

namespace {

// A change of the translations, or of the string table by a forced string,
// may give an @N another number.
void forget_references(string_session& s) {
  // Clearing leaves the optional engaged, so remembering goes on with an empty map; a reset would
  // switch it off while a `remembered_references` still lives.
  if (s.remembered)
    s.remembered->clear();
}

}  // namespace

void add_translations(string_session& s, std::vector<dparser::tra_entry> entries) {
  auto& tables = s.translations;
  if (tables.empty())
    tables.emplace_back();
  auto& top = tables.back();
  forget_references(s);
  for (auto& e : entries)
    top.insert_or_assign(e.number, std::move(e.text));
}

void push_translation_table(string_session& s) {
  forget_references(s);
  s.translations.emplace_back();
}

// Entries added after this override the inherited ones in the copy alone, so a pop brings the
// earlier bindings back.
void push_translation_table_copy(string_session& s) {
  forget_references(s);
  auto& tables = s.translations;
  if (tables.empty())
    tables.emplace_back();
  else
    tables.push_back(tables.back());
}

// Can leave the stack with no table at all, which is why the functions that add or copy create one
// first.
void pop_translation_table(string_session& s) {
  forget_references(s);
  if (!s.translations.empty())
    s.translations.pop_back();
}

// The static table outlives the call, so the reference is valid for an empty stack too. A
// reference into the stack holds until the stack changes.
const translation_table& top_table(const string_session& s) {
  static const translation_table empty;
  return s.translations.empty() ? empty : s.translations.back();
}

// ---- Following translations -----------------------------------------------------------

namespace {

// What the top table binds @n to; an unbound @n is reported and throws.
const tlk_string& binding_of(const translation_table& top, std::int32_t n) {
  const auto it = top.find(n);
  if (it == top.end()) {
    util::log_and_print("ERROR: No translation provided for @%d\n", n);
    throw Not_found();
  }
  return it->second;
}

// The binding of @n, followed through bindings that are themselves @m, up
// to a string that is not a translation reference.
const tlk_string& follow_translation(const string_session& s, std::int32_t n) {
  const auto& top = top_table(s);
  // Nearly every binding is a text or #N: the set of numbers met is made
  // only for a chain of references.
  const tlk_string& first = binding_of(top, n);
  const auto* next = std::get_if<dlg::tra_ref>(&first);
  if (next == nullptr)
    return first;
  std::unordered_set<std::int32_t> seen{n};
  // With @1 bound to @2 and @2 to @1, `seen` starts as {1}, takes 2, then meets 1 again and
  // throws. The number reported is the first one met twice, which need not be the one asked for:
  // @1 to @2 to @3 to @2 names @2.
  for (n = next->number;; n = next->number) {
    const tlk_string& value = binding_of(top, n);
    if (!seen.insert(n).second)
      throw Failure(util::format("translation @%d refers to itself", n));
    next = std::get_if<dlg::tra_ref>(&value);
    if (next == nullptr)
      return value;
  }
}

// `s`, or the string its translation reference stands for.
const tlk_string& value_of(const string_session& s, const tlk_string& str) {
  // The result refers to `str` itself or into the top table, so neither may change while it is in
  // use.
  if (const auto* r = std::get_if<dlg::tra_ref>(&str))
    return follow_translation(s, r->number);
  return str;
}

std::optional<std::int32_t> existing_entry(const load::game& g, const dlg::string_pair& p) {
  const auto n = tlk::existing_tlk_string(p, g.dialog, g.dialogf, g.text_index);
  if (!n)
    return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

std::int32_t resolve_literal(string_session& s, load::game& g, const dlg::string_pair& p) {
  const auto existing =
      stats::stats_time("find local string", [&] { return existing_entry(g, p); });
  if (existing)
    return *existing;
  return stats::stats_time("strings to add", [&] {
    auto& pending = s.pending;
    const auto n = pending.pending_number(p);
    return n ? *n : pending.add(p);
  });
}

// The entries that a forced string writes at number n: a copy of entry m of
// each table for #m; for a literal, entry n with its text and sound replaced.
void force_string(load::game& g, std::int32_t n, const tlk_string& value) {
  // The caller has checked that n lies within `g.dialog`; the female table may be shorter, so it
  // gets its own check.
  const auto index = static_cast<std::size_t>(n);
  const bool has_female = g.dialogf && index < g.dialogf->size();
  tlk::tlk_entry male, female;
  if (const auto* p = std::get_if<dlg::local_string>(&value)) {
    // Starting from the old entry keeps its fields other than text and sound.
    male = g.dialog[index];
    male.text = p->pair().male_text;
    male.sound = p->pair().male_sound;
    if (has_female) {
      female = (*g.dialogf)[index];
      female.text = p->pair().female_text;
      female.sound = p->pair().female_sound;
    }
  } else {
    const std::int32_t m = std::get<dlg::strref>(value).number;
    if (m < 0 || static_cast<std::size_t>(m) >= g.dialog.size())
      throw Failure(
          util::format("cannot set string #%d to #%d: not an entry of the string table", n, m));
    male = g.dialog[static_cast<std::size_t>(m)];
    // When m lies beyond the female table, its entry n is written back unchanged: with 100 male
    // and 50 female entries, setting #10 to #70 changes the male entry alone.
    if (has_female && static_cast<std::size_t>(m) < g.dialogf->size())
      female = (*g.dialogf)[static_cast<std::size_t>(m)];
    else if (has_female)
      female = (*g.dialogf)[index];
  }
  load::set_string(g, n, male, female);
  // Both tables count as changed, whether or not the game has a DIALOGF.TLK.
  g.dialog_changed = true;
  g.dialogf_changed = true;
}

}  // namespace

// ---- Resolution -----------------------------------------------------------------

tlk_string resolve_string(string_session& s, load::game& g, const tlk_string& str) {
  const tlk_string& value = value_of(s, str);
  if (const auto* p = std::get_if<dlg::local_string>(&value))
    return dlg::strref{resolve_literal(s, g, p->pair())};
  return value;
}

std::optional<tlk_string> resolve_optional(string_session& s, load::game& g,
                                           const std::optional<tlk_string>& str) {
  if (!str)
    return std::nullopt;
  return resolve_string(s, g, *str);
}

tlk_string resolve_if_context(string_session& s, const tlk_string& str) {
  load::game* g = s.context;
  if (g == nullptr)
    return str;
  const auto* r = std::get_if<dlg::tra_ref>(&str);
  // Literals and plain numbers bypass the memory, as does everything when no
  // `remembered_references` lives.
  if (r == nullptr || !s.remembered)
    return resolve_string(s, *g, str);
  if (const auto it = s.remembered->find(r->number); it != s.remembered->end())
    return dlg::strref{it->second};
  tlk_string resolved = resolve_string(s, *g, str);
  // Stored after resolution succeeds, so a reference that throws is tried afresh next time.
  s.remembered->emplace(r->number, std::get<dlg::strref>(resolved).number);
  return resolved;
}

// One at a time per session: a second would discard the first one's map, and its end would stop
// remembering for both.
remembered_references::remembered_references(string_session& s) : s_(s) { s_.remembered.emplace(); }

remembered_references::~remembered_references() { s_.remembered.reset(); }

// Checks the first reference alone: if @5 is bound to @6 and @6 is unbound, @5 is still followed
// and fails when a game is set.
tlk_string resolve_bound_if_context(string_session& s, const tlk_string& str) {
  if (const auto* r = std::get_if<dlg::tra_ref>(&str);
      r != nullptr && !top_table(s).contains(r->number))
    return str;
  return resolve_if_context(s, str);
}

tlk_string set_forced_string(string_session& s, std::int32_t n, const tlk_string& str) {
  load::game* g = s.context;
  if (g == nullptr)
    throw Failure("cannot set strings at this point: no game loaded");
  const tlk_string& value = value_of(s, str);
  const auto size = static_cast<std::int64_t>(g->dialog.size());
  if (n < 0 || n >= size)
    throw Failure(util::format("cannot set string #%d: not an entry of the string table (0-%d)", n,
                               static_cast<int>(size) - 1));
  force_string(*g, n, value);
  // A remembered @N may have got its number because its text equalled the old entry n, so the
  // memory must go once that entry is rewritten.
  forget_references(s);
  return dlg::strref{n};
}

// Queues nothing: a literal is shown straight from its own text, without a search for its number.
std::string display_string(const string_session& s, load::game& g, const tlk_string& str) {
  const tlk_string& value = value_of(s, str);
  if (const auto* p = std::get_if<dlg::local_string>(&value))
    return p->pair().male_text;
  return tlk::tlk_display(g.dialog, std::get<dlg::strref>(value).number);
}

// Works in place, so after a failure the strings already reached keep their numbers; resolving
// those again leaves them as they are.
void resolve_dialogue_strings(string_session& s, load::game& g, dlg::dlg& d) {
  try {
    for (const auto& state : d.states) {
      state->say_text = resolve_string(s, g, state->say_text);
      for (const auto& t : state->transitions) {
        t->reply_text = resolve_optional(s, g, t->reply_text);
        t->journal_text = resolve_optional(s, g, t->journal_text);
      }
    }
  } catch (const std::exception&) {
    util::log_and_print("ERROR: cannot resolve strings in %s\n", d.name);
    throw;
  }
}

void test_translations(string_session& s, std::FILE* channel, load::game& g) {
  const auto known = static_cast<std::int64_t>(g.dialog.size());
  std::vector<std::int32_t> numbers;
  for (const auto& [n, str] : top_table(s))
    numbers.push_back(n);
  // The table is unordered, so the numbers are sorted to give a stable listing.
  std::sort(numbers.begin(), numbers.end());
  for (const std::int32_t n : numbers) {
    // Resolving a text that is not in the table queues it as pending, and an unbound reference
    // ends the listing by throwing.
    const std::int32_t k = std::get<dlg::strref>(resolve_string(s, g, top_table(s).at(n))).number;
    if (k < known)
      util::channel_printf(channel, "@%d is #%d\n", n, k);
  }
}

}  // namespace tavik::tra
