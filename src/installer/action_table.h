// The text-table actions over 2DA files: APPEND (a line at the end),
// APPEND_COL (an item at the end of every line) and SET_COL (an item in one
// column of every line, built by ADD_KIT). Each reads the table as the game
// has it now (override first) and writes override/ + the table's name.
#pragma once

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// Throws when the table cannot be loaded or written; conditions that do not
// hold write nothing.
void run_append(tp_context& ctx, const action::Append& a);
// Also throws when the number of items differs from the number of lines.
void run_append_col(tp_context& ctx, const action::AppendCol& a);
void run_set_col(tp_context& ctx, const action::SetCol& a);

// The table text that APPEND writes: `old` with every run of CR and LF made
// one CR LF (and one at its end), then `text` and CR LF.
std::string appended_table(std::string_view old, std::string_view text);

}  // namespace tavik::tp
