// Translation tables and string resolution. TRA files fill a stack of
// translation tables; every string a dialogue, script or mod writes (#N, a
// literal text, @N or the forced !N) is turned into a string number of
// DIALOG.TLK here, reusing an equal existing entry or queueing a new one.
// Used by the dialogue compiler, the D parser (through its hooks), the
// driver's --strapp and --testtrans, and the installer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/dlg.h"
#include "lang/d_tree.h"
#include "resources/load.h"

namespace tavik::tra {

using dlg::tlk_string;

// One translation table: number -> string. A later binding of a number
// hides the earlier one.
using translation_table = std::unordered_map<std::int32_t, tlk_string>;

// Everything string resolution changes during a run: the stack of
// translation tables, the game that @N and !N resolve against while files
// are parsed, and the new strings waiting for DIALOG.TLK. The driver makes
// one per run and hands it down. It is a plain value: the installer copies
// it when a component starts and assigns the copy back when the component
// fails (pending strings are few, tables are shared until changed).
struct string_session {
  // Bottom first; starts with one empty table, only the top is read or written.
  std::vector<translation_table> translations = std::vector<translation_table>(1);
  // The game that @N and !N are resolved against while parsing; empty at
  // start. The driver sets it while it reads TRA and D files.
  load::game* context = nullptr;
  load::pending_strings pending;
  // While a `remembered_references` lives: the string number each @N
  // resolved to through the game context.
  std::optional<std::unordered_map<std::int32_t, std::int32_t>> remembered;
};

// While it lives, resolve_if_context answers an @N that it has resolved
// before from memory: a D text refers to one translation many times, and
// each resolution searches the string table. For a stretch of parsing in
// which translations are not added, pushed or popped and the string table
// changes only by pending strings and forced strings (which forget what was
// remembered); the driver's reading of its D files is one.
class remembered_references {
 public:
  explicit remembered_references(string_session& s);
  ~remembered_references();
  remembered_references(const remembered_references&) = delete;
  remembered_references& operator=(const remembered_references&) = delete;

 private:
  string_session& s_;
};

// Binds each entry's number to its text in the top table, in order (the texts
// are moved out of `entries`).
void add_translations(string_session& s, std::vector<dparser::tra_entry> entries);
void push_translation_table(string_session& s);
// Pushes a copy of the top table (an empty one when the stack is empty).
void push_translation_table_copy(string_session& s);
void pop_translation_table(string_session& s);
// The top table; an empty stack reads as an empty table.
const translation_table& top_table(const string_session& s);

// Always a `strref` on success. A literal reuses the highest-numbered equal
// entry of the string table, else an equal pending string, else becomes a
// new pending string. An unbound @N prints "ERROR: No translation provided
// for @N" and throws Not_found; a translation that refers back to itself
// throws Failure.
tlk_string resolve_string(string_session& s, load::game& g, const tlk_string& str);
std::optional<tlk_string> resolve_optional(string_session& s, load::game& g,
                                           const std::optional<tlk_string>& str);
// resolve_string with the session's game context, or `str` unchanged
// without one.
tlk_string resolve_if_context(string_session& s, const tlk_string& str);
// The same, except that an @N the top table does not bind stays @N: a TRA
// file may refer to an entry it binds itself, which the table holds only
// once the whole file has been read. Used while TRA files are parsed.
tlk_string resolve_bound_if_context(string_session& s, const tlk_string& str);

// '!n string': entry n of the string table (and of DIALOGF.TLK) becomes the
// string; returns #n. Throws Failure without a game context or when n is not
// an entry of the table.
tlk_string set_forced_string(string_session& s, std::int32_t n, const tlk_string& str);

// How a string is shown rather than stored: "~text~ [sound]" for #N, the
// male text of a literal, the binding of @N shown the same way.
std::string display_string(const string_session& s, load::game& g, const tlk_string& str);

// Resolves every said text, reply and journal text, in state and transition
// order. On a failure prints "ERROR: cannot resolve strings in NAME".
void resolve_dialogue_strings(string_session& s, load::game& g, dlg::dlg& d);

// --testtrans: "@n is #k" for every binding of the top table (in number
// order) that resolves to an entry already in the table.
void test_translations(string_session& s, std::FILE* channel, load::game& g);

}  // namespace tavik::tra
