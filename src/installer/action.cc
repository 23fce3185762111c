/*
 * Carries out one install action by its type: process_action visits the action's variant and calls
 * either a helper here or a handler from the other action units. run_if closes the loop, since it
 * asks eval_predicate about its condition and hands each action of the chosen branch back to
 * process_action. A failing action leaves by exception; the sole catch here is in exists_in_game,
 * where it means absent. Most state travels in ctx, but the load settings and the exit command
 * list are reached outside it.
 */
#include "installer/action.h"

#include <algorithm>

#include "core/arch.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/regex.h"
#include "installer/action_copy.h"
#include "installer/action_script.h"
#include "installer/action_support.h"
#include "installer/action_table.h"
#include "installer/install_log.h"
#include "installer/kit.h"
#include "installer/uninstall.h"
#include "resources/load.h"
#include "resources/tlk.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_or_print;

using detail::overloaded;

// Works in list order, so a parent listed ahead of its child is attempted first.
void make_directories(const action::Mkdir& a) {
  log_and_print("Creating %d directories\n", a.directories.size());
  // An existing directory or a missing parent is no failure here; the
  // mode is 0777 less the user's umask.
  for (const std::string& d : a.directories)
    util::make_directory(d);
}

// An empty file counts as missing: size 1 passes, size 0 does not. On failure the action's own
// message is printed before the throw, because the exception carries just the file name.
void require_file(tp_context& ctx, const action::RequireFile& a) {
  log_and_print("Checking for required files ...\n");
  const std::int64_t size = util::file_size(a.file);
  if (size > 0) {
    log_or_print("[%s] %d bytes", a.file, size);
    return;
  }
  log_and_print("[%s] not found\n", a.file);
  log_and_print("\n%s\n", detail::display_text(ctx, a.message));
  throw Failure(a.file);
}

// Splits at the same point as require_file, with the outcome reversed: a file of 0 bytes counts as
// absent and passes here.
void forbid_file(tp_context& ctx, const action::ForbidFile& a) {
  log_and_print("Checking for forbidden files ...\n");
  const std::int64_t size = util::file_size(a.file);
  if (size <= 0) {
    log_or_print("[%s] not found (as desired)\n", a.file);
    return;
  }
  log_and_print("[%s] found: %d bytes\n", a.file, size);
  log_and_print("\n%s\n", detail::display_text(ctx, a.message));
  throw Failure(a.file);
}

// The newest registration runs first at the end of the run; a command
// already registered keeps its place.
void register_exit(const std::string& command) {
  // The converted form is what gets registered, so the search below must compare that form too;
  // looking for the raw command could miss an entry that is already there.
  std::string c = arch::view_command(command);
  const auto& list = arch::exit_commands();
  if (std::find(list.begin(), list.end(), c) == list.end())
    arch::register_exit_command(std::move(c));
}

void fail(tp_context& ctx, const action::Fail& a) {
  const std::string text = detail::display_text(ctx, a.message);
  log_and_print("FAILURE:\n%s\n", text);
  throw Failure(text);
}

// The condition is evaluated once, before either branch runs, so actions in the branch cannot
// change which one was chosen. An empty branch does nothing, and a throw from one action skips the
// rest of the branch.
void run_if(tp_context& ctx, const TpFile& file, const action::If& a) {
  const bool holds = eval_predicate(ctx, *a.condition);
  log_or_print("IF evaluates to %s\n", holds ? "true" : "false");
  for (const TpAction& each : holds ? a.then_actions : a.else_actions)
    process_action(ctx, file, each);
}

bool exists_in_game(tp_context& ctx, const std::string& name) {
  // Any failure means absent; the lookup does not print the missing report.
  load::settings().quiet_missing = true;
  // The resource is really loaded and its bytes dropped; whether the load throws is the whole
  // answer. The quiet setting is shared, so both ways out must switch it off, or later lookups
  // that fail for real would print no report.
  try {
    detail::game_resource(ctx, name);
    load::settings().quiet_missing = false;
    return true;
  } catch (const std::exception&) {
    load::settings().quiet_missing = false;
    return false;
  }
}

// The string pair STRING_SET writes: a literal as it is, @N by its binding
// (followed through further @N); #N is refused.
tlk::string_pair string_set_pair(tp_context& ctx, const tlk_string& value, int depth = 0) {
  // Tested at each level of the recursion, so a #N reached through a chain of @N bindings is
  // refused as well.
  if (std::holds_alternative<lang::strref>(value))
    throw Failure("SET_STRING does not allow #strrefs");
  if (const auto* literal = std::get_if<lang::local_string>(&value))
    return literal->pair();
  const std::int32_t n = std::get<lang::tra_ref>(value).number;
  // A chain of bindings longer than any table refers back to itself.
  if (depth > 1000)
    throw Failure("translation @" + std::to_string(n) + " refers to itself");
  const std::optional<tlk_string> bound = ctx.services.translation(n);
  if (!bound) {
    log_and_print("ERROR: No translation provided for @%d\n", n);
    throw Not_found();
  }
  // With @1 bound to @2 and @2 bound to a literal, the calls run at depth 0, 1 and 2 and the last
  // returns the pair. With @5 bound to itself, depth climbs to 1001 and the check above throws.
  return string_set_pair(ctx, *bound, depth + 1);
}

// The entries STRING_SET changes: the number written, else every entry
// whose text is exactly the target.
std::vector<std::int64_t> string_set_targets(tp_context& ctx, const std::string& target) {
  // A target that parses as an integer is taken as an entry number and is not looked up as text,
  // so "12" means entry 12 even if some entry reads "12". The value is cut to 32 bits and read as
  // signed: a parsed 4294967295 becomes -1.
  if (const auto n = parsing::integer_of_text(target))
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(*n))};
  std::vector<std::int64_t> out;
  for (const std::size_t i : ctx.game.text_index.lookup(target))
    out.push_back(static_cast<std::int64_t>(i));
  return out;
}

void string_set(tp_context& ctx, const action::StringSet& a) {
  // The full target list is fixed before the first change, so rewriting one entry cannot add or
  // drop others that matched the same text. Only a text target can give an empty list.
  const std::vector<std::int64_t> targets = string_set_targets(ctx, a.target);
  if (targets.empty()) {
    log_and_print("ERROR: Cannot find string [%s]\n", a.target);
    throw Failure("ERROR: STRING_SET");
  }
  for (const std::int64_t i : targets) {
    log_and_print("Changing string #%d\n", i);
    // An unresolvable value throws here on the first pass, before set_string has changed an entry.
    const auto [male, female] = tlk::entries_of_string_pair(string_set_pair(ctx, a.value));
    load::set_string(ctx.game, i, male, female);
  }
}

// Another mod's component (or one of this mod's) taken out before this
// component goes on; a component that is not installed is no failure.
void uninstall_other(tp_context& ctx, const action::Uninstall& a) {
  if (!already_installed(ctx.log, a.tp2_file, a.component)) {
    log_or_print("%s component #%d not present, good.\n", a.tp2_file, a.component);
    return;
  }
  if (!uninstall_component(ctx, a.tp2_file, a.component, false))
    throw Failure(util::format("unable to uninstall %s component #%d", a.tp2_file, a.component));
}

}  // namespace

// Recurses through the condition tree. And and Or stop as soon as the left side decides, and
// scripts can rely on that: with FileExists on the left of an And, a FileContains on the right is
// not evaluated for an absent file, where it would throw.
bool eval_predicate(tp_context& ctx, const TpPredicate& p) {
  return std::visit(
      overloaded{
          [&](const pred::And& x) {
            return eval_predicate(ctx, *x.left) && eval_predicate(ctx, *x.right);
          },
          [&](const pred::Or& x) {
            return eval_predicate(ctx, *x.left) || eval_predicate(ctx, *x.right);
          },
          [&](const pred::Not& x) { return !eval_predicate(ctx, *x.operand); },
          [&](const pred::FileExists& x) { return util::file_size(x.file) > 0; },
          [&](const pred::FileExistsInGame& x) { return exists_in_game(ctx, x.resource); },
          [&](const pred::FileSize& x) { return util::file_size(x.file) == x.size; },
          [&](const pred::FileContains& x) {
            // The whole file is read, and the case-insensitive pattern may match anywhere in it,
            // unlike matching_resources, which matches at the start of a name.
            const std::string bytes = util::load_file(x.file);
            return regex::pattern::compile(x.pattern, true).search(bytes).has_value();
          },
      },
      p.node);
}

// The visitor needs a handler for each alternative of the variant, so a new action type does not
// compile until it gets a line here. Handlers that read the component file's flags or run further
// actions are also given `file`.
void process_action(tp_context& ctx, const TpFile& file, const TpAction& action) {
  std::visit(overloaded{
                 [&](const action::Copy& a) { run_copy(ctx, a); },
                 [&](const action::CopyRandom& a) { run_copy_random(ctx, a); },
                 [&](const action::RandomSeed& a) { seed_random(ctx, a.seed); },
                 [&](const action::Compile& a) { run_compile(ctx, file, a); },
                 [&](const action::Mkdir& a) { make_directories(a); },
                 [&](const action::RequireFile& a) { require_file(ctx, a); },
                 [&](const action::ForbidFile& a) { forbid_file(ctx, a); },
                 [&](const action::Append& a) { run_append(ctx, a); },
                 [&](const action::AppendCol& a) { run_append_col(ctx, a); },
                 [&](const action::SetCol& a) { run_set_col(ctx, a); },
                 [&](const action::ExtendTop& a) {
                   // The request holds references into `a`, not copies, which works because
                   // run_extend returns before either goes away. The named fields must stay in the
                   // order extend_request declares them.
                   run_extend(ctx, {.at_top = true,
                                    .use_regexp = a.use_regexp,
                                    .target = a.target,
                                    .source = a.source,
                                    .patches = a.patches,
                                    .using_tra = a.using_tra});
                 },
                 [&](const action::ExtendBottom& a) {
                   run_extend(ctx, {.at_top = false,
                                    .use_regexp = a.use_regexp,
                                    .target = a.target,
                                    .source = a.source,
                                    .patches = a.patches,
                                    .using_tra = a.using_tra});
                 },
                 [&](const action::AtExit& a) { register_exit(a.command); },
                 [&](const action::AtInteractiveExit& a) {
                   // In a run that is not interactive the command is dropped without a message,
                   // and the action still succeeds.
                   if (ctx.interactive)
                     register_exit(a.command);
                 },
                 // Run by the uninstaller when the component is taken out.
                 [&](const action::AtUninstall&) {},
                 [&](const action::AtInteractiveUninstall&) {},
                 [&](const action::AddKit& a) { add_kit(ctx, file, *a.kit); },
                 [&](const action::AddMusic& a) { add_music(ctx, file, a); },
                 [&](const action::StringSet& a) { string_set(ctx, a); },
                 [&](const action::Fail& a) { fail(ctx, a); },
                 [&](const action::Print& a) {
                   log_and_print("\n%s\n", detail::display_text(ctx, a.message));
                 },
                 [&](const action::If& a) { run_if(ctx, file, a); },
                 [&](const action::Uninstall& a) { uninstall_other(ctx, a); },
             },
             action.node);
}

}  // namespace tavik::tp
