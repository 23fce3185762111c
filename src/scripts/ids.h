// IDS tables: the game's symbol tables, which bind numbers to names and give
// every script action and trigger its parameter signature. The script
// decompiler names numbers with them and the compiler turns names back into
// numbers and checks arguments against the signatures.
//
// Tables are read through a `script_game`, the scripts' view of the loaded
// game (a resource source, the string table's display form and the object
// layout flag), and cached in it for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavik::ids {

// The parameter type of a signature.
enum class ArgType { object, action, point, string, integer };

// "object", "action", "point", "string" or "integer".
const char* arg_type_name(ArgType type);

struct IdsParam {
  ArgType type = ArgType::integer;
  std::string name;      // descriptive name ("Name", "Value")
  std::string ids_file;  // IDS file of an integer parameter's symbols, or empty
};

// One line of an IDS file.
struct IdsEntry {
  std::int32_t value = 0;
  std::string name;
  std::vector<IdsParam> params;
};

// The entries of one IDS file with three indexes: by value, by name as
// written and by upper-cased name. A key shared by several entries finds the
// one added last.
class IdsTable {
 public:
  IdsTable();
  void add(IdsEntry entry);
  // The last entry with this value, or nullptr.
  const IdsEntry* last_of_value(std::int32_t value) const;
  // The positions in entries() of the lines with this value, in file order;
  // nullptr when none.
  const std::vector<std::uint32_t>* lines_of_value(std::int32_t value) const;
  // Every entry with this value, last added first.
  std::vector<const IdsEntry*> all_of_value(std::int32_t value) const;
  // The last entry named exactly `name`, or nullptr.
  const IdsEntry* of_name(const std::string& name) const;
  // The last entry whose upper-cased name is `upper_name`, or nullptr.
  const IdsEntry* of_upper_name(const std::string& upper_name) const;
  const std::vector<IdsEntry>& entries() const { return entries_; }

 private:
  std::vector<IdsEntry> entries_;
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> by_value_;
  std::unordered_map<std::string, std::uint32_t> by_name_;
  std::unordered_map<std::string, std::uint32_t> by_upper_;
};

// A yes/no fact about the game that costs a look at the game's files: a
// value set outright, or a function that runs on the first read (so that a
// run which compiles no script never pays for it).
class lazy_flag {
 public:
  lazy_flag(bool value = false) : value_(value) {}  // NOLINT: a flag is its value
  explicit lazy_flag(std::function<bool()> compute) : compute_(std::move(compute)) {}
  operator bool() const {  // NOLINT: read like the bool it stands for
    if (compute_) {
      value_ = compute_();
      compute_ = nullptr;
    }
    return value_;
  }

 private:
  mutable std::function<bool()> compute_;
  mutable bool value_ = false;
};

// What the script units need of the loaded game. The driver fills it from
// the game record; tests fill it with bytes of their own.
struct script_game {
  // Bytes of resource NAME.EXT (both upper case) in the game's search order;
  // throws when it is missing. `quiet` switches the missing-resource report
  // off for this one load.
  std::function<std::string(const std::string& name, const std::string& ext, bool quiet)>
      load_resource;
  // The same for a resource that may well not exist: nullopt when missing,
  // with no report. Empty: `load_resource` quietly, a failure meaning missing.
  std::function<std::optional<std::string>(const std::string& name, const std::string& ext)>
      find_resource;
  // The string table's display form of string number N ("~text~ [SOUND]").
  std::function<std::string(std::int32_t strref)> string_display;
  // The KEY lists SUBRACE.IDS: objects carry a SUBRACE field and use ALIGNMNT.
  lazy_flag extended_objects;
  // Tables read so far, by IDS name; never reread or dropped.
  std::unordered_map<std::string, IdsTable> ids_cache;
};

// Parses IDS text (header line included) inside a parse session named
// `name`. Throws on lexical and syntax errors after their report, and when
// the text has no line feed at all.
IdsTable read_ids_text(const std::string& name, std::string_view text);

// The cached table NAME, reading NAME.IDS on first use. A failed read is not
// cached.
const IdsTable& get_ids_table(script_game& game, const std::string& name);

// The last entry with `value`; throws Failure("not found") when none.
const IdsEntry& ids_entry_of_value(script_game& game, const std::string& name, std::int32_t value);
// Every entry with `value`, last line first.
std::vector<const IdsEntry*> ids_entries_of_value(script_game& game, const std::string& name,
                                                  std::int32_t value);
// The entry named exactly `symbol`, else the one whose name matches it
// ignoring case (reported "[x] should be [X] (note case)" without stopping);
// throws Failure("not found") when neither exists.
const IdsEntry& ids_entry_of_name(script_game& game, const std::string& name,
                                  const std::string& symbol);
// `ids_entry_of_name` without the failure: nullptr when neither exists.
const IdsEntry* find_entry_of_name(script_game& game, const std::string& name,
                                   const std::string& symbol, bool line_feed_in_report = true);
// The same in a table already read.
const IdsEntry* find_entry_of_name(const IdsTable& table, const std::string& symbol,
                                   bool line_feed_in_report = true);
// `ids_entry_of_name` in the upper-cased table name, returning the value.
std::int32_t ids_value_of_symbol(script_game& game, const std::string& name,
                                 const std::string& symbol);
// The name of the last entry with `value`, or the value in decimal.
std::string ids_symbol_of_value(script_game& game, const std::string& name, std::int32_t value);

}  // namespace tavik::ids
