/*
 * Turns IDS text into an indexed table and answers lookups between numbers and symbols. Lookups
 * that name a table go through get_ids_table, which reads the resource once and keeps the parsed
 * result in game.ids_cache. The parse itself runs the lexer and parser inside one parse session
 * and feeds each entry to IdsTable::add, which fills the indexes that later searches use. Results
 * are pointers or references into the cached table, so they stay good as long as that table does.
 */
#include "scripts/ids.h"

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "scripts/idslexer.h"
#include "scripts/idsparser.h"

namespace tavik::ids {

const char* arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::object:
      return "object";
    case ArgType::action:
      return "action";
    case ArgType::point:
      return "point";
    case ArgType::string:
      return "string";
    case ArgType::integer:
      return "integer";
  }
  // Every enumerator returns inside the switch; this covers a value outside the enumeration.
  return "integer";
}

IdsTable::IdsTable() {
  by_value_.reserve(500);
  by_name_.reserve(500);
  by_upper_.reserve(500);
}

void IdsTable::add(IdsEntry entry) {
  // The position is taken before the append, so it is the one the entry is about to get. The
  // indexes hold positions, not pointers, because entries_ may reallocate as it grows.
  const auto index = static_cast<std::uint32_t>(entries_.size());
  // Values keep all their positions, names only the newest: two entries of value 5 at positions 0
  // and 3 give the list {0, 3}, while a repeated name overwrites the earlier position.
  by_value_[entry.value].push_back(index);
  by_name_[entry.name] = index;
  by_upper_[util::to_upper(entry.name)] = index;
  entries_.push_back(std::move(entry));
}

const IdsEntry* IdsTable::last_of_value(std::int32_t value) const {
  const auto it = by_value_.find(value);
  // back() needs a non-empty list, which holds because add creates a list only to push a position
  // into it at once.
  return it == by_value_.end() ? nullptr : &entries_[it->second.back()];
}

const std::vector<std::uint32_t>* IdsTable::lines_of_value(std::int32_t value) const {
  const auto it = by_value_.find(value);
  return it == by_value_.end() ? nullptr : &it->second;
}

std::vector<const IdsEntry*> IdsTable::all_of_value(std::int32_t value) const {
  std::vector<const IdsEntry*> out;
  const auto it = by_value_.find(value);
  if (it != by_value_.end())
    for (auto i = it->second.rbegin(); i != it->second.rend(); ++i)
      out.push_back(&entries_[*i]);
  return out;
}

const IdsEntry* IdsTable::of_name(const std::string& name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

const IdsEntry* IdsTable::of_upper_name(const std::string& upper_name) const {
  const auto it = by_upper_.find(upper_name);
  return it == by_upper_.end() ? nullptr : &entries_[it->second];
}

IdsTable read_ids_text(const std::string& name, std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos)
    throw Not_found();
  // The header is cut off but its line feed stays, so the lexer's newline bookkeeping still sees
  // the end of that line.
  idslexer::Lexer lexer(text.substr(lf));
  IdsTable table = parsing::parse_timed("parsing .ids files", name, lexer, [&] {
    IdsTable t;
    for (IdsEntry& e : idsparser::parse_ids(lexer))
      t.add(std::move(e));
    return t;
  });
  util::log_only("[%s.IDS] parsed\n", name);
  return table;
}

const IdsTable& get_ids_table(script_game& game, const std::string& name) {
  const auto it = game.ids_cache.find(name);
  // The cache is asked before the loader is checked, so a table already present is served even
  // when load_resource is empty.
  if (it != game.ids_cache.end())
    return it->second;
  if (!game.load_resource)
    throw Failure("no game loaded");
  const std::string bytes = game.load_resource(name, "IDS", false);
  // The table is read before emplace runs, so a throw leaves the cache unchanged. References into
  // an unordered_map survive later insertions, which lets callers keep the result while other
  // tables load.
  return game.ids_cache.emplace(name, read_ids_text(name, bytes)).first->second;
}

const IdsEntry& ids_entry_of_value(script_game& game, const std::string& name, std::int32_t value) {
  const IdsEntry* e = get_ids_table(game, name).last_of_value(value);
  if (e == nullptr)
    throw Failure("not found");
  return *e;
}

std::vector<const IdsEntry*> ids_entries_of_value(script_game& game, const std::string& name,
                                                  std::int32_t value) {
  return get_ids_table(game, name).all_of_value(value);
}

namespace {

// A report through the parse session that does not stop the caller. Outside
// any parse session the message is printed on its own.
void report_without_stopping(const std::string& message) {
  if (parsing::parse_context_depth() == 0) {
    util::log_and_print("%s%s", message, message.ends_with('\n') ? "" : "\n");
    return;
  }
  // parse_error reports and then throws; swallowing just Parse_error lets the lookup go on, while
  // other exceptions still reach the caller.
  try {
    parsing::parse_error(message);
  } catch (const parsing::Parse_error&) {
  }
}

}  // namespace

const IdsEntry* find_entry_of_name(script_game& game, const std::string& name,
                                   const std::string& symbol, bool line_feed_in_report) {
  return find_entry_of_name(get_ids_table(game, name), symbol, line_feed_in_report);
}

const IdsEntry* find_entry_of_name(const IdsTable& table, const std::string& symbol,
                                   bool line_feed_in_report) {
  // The exact name goes first because the upper-cased index holds one position per key: with
  // entries "See" and then "SEE", a search for "See" finds its own entry here, but would find
  // "SEE" below.
  if (const IdsEntry* e = table.of_name(symbol))
    return e;
  const IdsEntry* e = table.of_upper_name(util::to_upper(symbol));
  if (e != nullptr)
    report_without_stopping(util::format("[%s] should be [%s] (note case)%s", symbol, e->name,
                                         line_feed_in_report ? "\n" : ""));
  return e;
}

const IdsEntry& ids_entry_of_name(script_game& game, const std::string& name,
                                  const std::string& symbol) {
  const IdsEntry* e = find_entry_of_name(game, name, symbol);
  if (e == nullptr)
    throw Failure("not found");
  return *e;
}

std::int32_t ids_value_of_symbol(script_game& game, const std::string& name,
                                 const std::string& symbol) {
  const IdsEntry* e = find_entry_of_name(game, util::to_upper(name), symbol, false);
  if (e == nullptr)
    throw Failure("not found");
  return e->value;
}

std::string ids_symbol_of_value(script_game& game, const std::string& name, std::int32_t value) {
  const IdsEntry* e = get_ids_table(game, util::to_upper(name)).last_of_value(value);
  return e == nullptr ? std::to_string(value) : e->name;
}

}  // namespace tavik::ids
