// The action processor: carries out one install action of a component
// (copies, compiles, script extensions, table edits, checks, messages,
// branches, kits and music). The installer driver calls it for each action
// of a component in order; ACTION_IF, ADD_KIT and ADD_MUSIC call it again for
// the actions they hold or build. Every file it writes goes through the
// backup-aware writer, so the component can be rolled back and uninstalled.
#pragma once

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// Runs one action of `file` in the run `ctx`. Throws (after printing the
// action's own message) when the action fails; the caller rolls the whole
// component back. Conditions that do not hold are no failure.
void process_action(tp_context& ctx, const TpFile& file, const TpAction& action);

// Whether an ACTION_IF condition holds. FILE_CONTAINS of a missing file throws.
bool eval_predicate(tp_context& ctx, const TpPredicate& p);

}  // namespace tavik::tp
