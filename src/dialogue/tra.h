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

namespace tavik::load {
struct game;
}

namespace tavik::tra {

using dlg::tlk_string;

// One translation table: number -> string. A later binding of a number
// hides the earlier one.
using translation_table = std::unordered_map<std::int32_t, tlk_string>;

// The stack starts with one empty table; only the top is read or written.
void add_translations(const std::vector<dparser::tra_entry>& entries);
void push_translation_table();
// Pushes a copy of the top table (an empty one when the stack is empty).
void push_translation_table_copy();
void pop_translation_table();
// The top table; an empty stack reads as an empty table.
const translation_table& top_table();
// Back to one empty table (tests, and the end of an installer run).
void reset_translations();
// The whole stack, bottom first, and putting a copy of it back: the
// installer's snapshot of a component that may be rolled back.
std::vector<translation_table> translation_stack();
void restore_translation_stack(std::vector<translation_table> tables);

// The game that @N and !N are resolved against while parsing; empty at
// start. The driver sets it while it reads TRA and D files.
void set_game_context(load::game* g);
load::game* game_context();

// Always a `strref` on success. A literal reuses the highest-numbered equal
// entry of the string table, else an equal pending string, else becomes a
// new pending string. An unbound @N prints "ERROR: No translation provided
// for @N" and throws Not_found; a translation that refers back to itself
// throws Failure.
tlk_string resolve_string(load::game& g, const tlk_string& s);
std::optional<tlk_string> resolve_optional(load::game& g, const std::optional<tlk_string>& s);
// resolve_string with the game context, or `s` unchanged without one.
tlk_string resolve_if_context(const tlk_string& s);
// The same, except that an @N the top table does not bind stays @N: a TRA
// file may refer to an entry it binds itself, which the table holds only
// once the whole file has been read. Used while TRA files are parsed.
tlk_string resolve_bound_if_context(const tlk_string& s);

// '!n string': entry n of the string table (and of DIALOGF.TLK) becomes the
// string; returns #n. Throws Failure without a game context or when n is not
// an entry of the table.
tlk_string set_forced_string(std::int32_t n, const tlk_string& s);

// How a string is shown rather than stored: "~text~ [sound]" for #N, the
// male text of a literal, the binding of @N shown the same way.
std::string display_string(load::game& g, const tlk_string& s);

// Resolves every said text, reply and journal text, in state and transition
// order. On a failure prints "ERROR: cannot resolve strings in NAME".
void resolve_dialogue_strings(load::game& g, dlg::dlg& d);

// --testtrans: "@n is #k" for every binding of the top table (in number
// order) that resolves to an entry already in the table.
void test_translations(std::FILE* channel, load::game& g);

}  // namespace tavik::tra
