#include "dialogue/tra.h"

#include <algorithm>
#include <unordered_set>

#include "core/failure.h"
#include "core/log.h"
#include "core/stats.h"
#include "resources/load.h"
#include "resources/tlk.h"

namespace tavik::tra {

namespace {

std::vector<translation_table>& stack() {
  static std::vector<translation_table> tables(1);
  return tables;
}

load::game*& context() {
  static load::game* g = nullptr;
  return g;
}

}  // namespace

// ---- The stack ------------------------------------------------------------------

void add_translations(const std::vector<dparser::tra_entry>& entries) {
  auto& tables = stack();
  if (tables.empty())
    tables.emplace_back();
  auto& top = tables.back();
  for (const auto& e : entries)
    top.insert_or_assign(e.number, e.text);
}

void push_translation_table() { stack().emplace_back(); }

void push_translation_table_copy() {
  auto& tables = stack();
  if (tables.empty())
    tables.emplace_back();
  else
    tables.push_back(tables.back());
}

void pop_translation_table() {
  if (!stack().empty())
    stack().pop_back();
}

const translation_table& top_table() {
  static const translation_table empty;
  return stack().empty() ? empty : stack().back();
}

void reset_translations() {
  stack().clear();
  stack().emplace_back();
}

std::vector<translation_table> translation_stack() { return stack(); }
void restore_translation_stack(std::vector<translation_table> tables) {
  stack() = std::move(tables);
}

void set_game_context(load::game* g) { context() = g; }
load::game* game_context() { return context(); }

// ---- Following translations -----------------------------------------------------------

namespace {

// The binding of @n, followed through bindings that are themselves @m, up
// to a string that is not a translation reference.
const tlk_string& follow_translation(std::int32_t n) {
  const auto& top = top_table();
  std::unordered_set<std::int32_t> seen;
  for (;;) {
    const auto it = top.find(n);
    if (it == top.end()) {
      util::log_and_print("ERROR: No translation provided for @%d\n", n);
      throw Not_found();
    }
    if (!seen.insert(n).second)
      throw Failure(util::format("translation @%d refers to itself", n));
    const auto* next = std::get_if<dlg::tra_ref>(&it->second);
    if (next == nullptr)
      return it->second;
    n = next->number;
  }
}

// `s`, or the string its translation reference stands for.
const tlk_string& value_of(const tlk_string& s) {
  if (const auto* r = std::get_if<dlg::tra_ref>(&s))
    return follow_translation(r->number);
  return s;
}

std::optional<std::int32_t> existing_entry(const load::game& g, const dlg::string_pair& p) {
  try {
    return static_cast<std::int32_t>(
        tlk::find_tlk_string_indexed(p, g.dialog, g.dialogf, g.text_index));
  } catch (const Not_found&) {
    return std::nullopt;
  }
}

std::int32_t resolve_literal(load::game& g, const dlg::string_pair& p) {
  const auto existing =
      stats::stats_time("find local string", [&] { return existing_entry(g, p); });
  if (existing)
    return *existing;
  return stats::stats_time("strings to add", [&] {
    auto& pending = load::new_strings();
    const auto n = pending.pending_number(p);
    return n ? *n : pending.add(p);
  });
}

// The entries that a forced string writes at number n: a copy of entry m of
// each table for #m; for a literal, entry n with its text and sound replaced.
void force_string(load::game& g, std::int32_t n, const tlk_string& value) {
  const auto index = static_cast<std::size_t>(n);
  const bool has_female = g.dialogf && index < g.dialogf->size();
  tlk::tlk_entry male, female;
  if (const auto* p = std::get_if<dlg::local_string>(&value)) {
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

tlk_string resolve_string(load::game& g, const tlk_string& s) {
  const tlk_string& value = value_of(s);
  if (const auto* p = std::get_if<dlg::local_string>(&value))
    return dlg::strref{resolve_literal(g, p->pair())};
  return value;
}

std::optional<tlk_string> resolve_optional(load::game& g, const std::optional<tlk_string>& s) {
  if (!s)
    return std::nullopt;
  return resolve_string(g, *s);
}

tlk_string resolve_if_context(const tlk_string& s) {
  load::game* g = context();
  return g == nullptr ? s : resolve_string(*g, s);
}

tlk_string resolve_bound_if_context(const tlk_string& s) {
  if (const auto* r = std::get_if<dlg::tra_ref>(&s);
      r != nullptr && !top_table().contains(r->number))
    return s;
  return resolve_if_context(s);
}

tlk_string set_forced_string(std::int32_t n, const tlk_string& s) {
  load::game* g = context();
  if (g == nullptr)
    throw Failure("cannot set strings at this point: no game loaded");
  const tlk_string& value = value_of(s);
  const auto size = static_cast<std::int64_t>(g->dialog.size());
  if (n < 0 || n >= size)
    throw Failure(util::format("cannot set string #%d: not an entry of the string table (0-%d)", n,
                               static_cast<int>(size) - 1));
  force_string(*g, n, value);
  return dlg::strref{n};
}

std::string display_string(load::game& g, const tlk_string& s) {
  const tlk_string& value = value_of(s);
  if (const auto* p = std::get_if<dlg::local_string>(&value))
    return p->pair().male_text;
  return tlk::tlk_display(g.dialog, std::get<dlg::strref>(value).number);
}

void resolve_dialogue_strings(load::game& g, dlg::dlg& d) {
  try {
    for (const auto& s : d.states) {
      s->say_text = resolve_string(g, s->say_text);
      for (const auto& t : s->transitions) {
        t->reply_text = resolve_optional(g, t->reply_text);
        t->journal_text = resolve_optional(g, t->journal_text);
      }
    }
  } catch (const std::exception&) {
    util::log_and_print("ERROR: cannot resolve strings in %s\n", d.name);
    throw;
  }
}

void test_translations(std::FILE* channel, load::game& g) {
  const auto known = static_cast<std::int64_t>(g.dialog.size());
  std::vector<std::int32_t> numbers;
  for (const auto& [n, s] : top_table())
    numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (const std::int32_t n : numbers) {
    const std::int32_t k = std::get<dlg::strref>(resolve_string(g, top_table().at(n))).number;
    if (k < known)
      util::channel_printf(channel, "@%d is #%d\n", n, k);
  }
}

}  // namespace tavik::tra
