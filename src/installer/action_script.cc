/*
 * Compiles mod sources and joins script blocks onto game scripts. run_compile passes each source
 * to compile_one, which compiles BAF at once and queues the others, and then has the queued
 * dialogues emitted together. run_extend builds one extension script and has extend_one join it to
 * each target. Both open a translation scope before loading USING files, so those tables last just
 * as long as the action.
 */
#include "installer/action_script.h"

#include "core/bytes.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "installer/action_support.h"
#include "resources/load.h"
#include "scripts/bcs.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_or_print;

// A listed directory stands for its plain files.
std::vector<std::string> files_to_compile(const std::vector<std::string>& listed) {
  std::vector<std::string> out;
  for (const std::string& f : listed) {
    if (!util::is_directory(f)) {
      out.push_back(f);
      continue;
    }
    for (const std::string& entry : util::list_directory(f))
      if (!util::is_directory(f + "/" + entry))
        out.push_back(f + "/" + entry);
  }
  return out;
}

void compile_one(tp_context& ctx, const TpFile& file, const std::string& g) {
  // This scope sits inside the one run_compile opened: the source sees the USING translations,
  // while what its own file adds is gone before the next source is compiled.
  detail::translation_scope translations(ctx);
  const std::string stem = util::split_resource_name(util::base_name(g)).first;
  // For "mod/baf/foo.baf" the stem is "foo", so each AutoTra flag loads "foo.TRA" from its
  // directory, in flag order.
  for (const TpFlag& f : file.flags)
    if (const auto* auto_tra = std::get_if<flag::AutoTra>(&f))
      ctx.services.load_tra(detail::with_language(ctx, auto_tra->directory) + "/" + stem + ".TRA");
  detail::game_context_scope game_context(ctx);
  const std::string ext = util::to_upper(util::split_resource_name(util::base_name(g)).second);
  // The extension was put in upper case above, so "foo.baf" is recognised too. Anything that is
  // not BAF is queued as D.
  if (ext == "BAF")
    ctx.services.compile_baf(g);
  else
    ctx.services.queue_d(g);
}

// The script that extends the targets: the source file, patched, read as BAF
// or BCS by its extension.
bcs::Script extension_script(tp_context& ctx, const extend_request& r) {
  std::string bytes = util::load_file(r.source);
  const auto report = [&](const std::string&) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (EXTEND_TOP/BOTTOM)\n", r.source, r.target);
  };
  // Prepass and patches run on the source text before it is parsed, so a patch can change what the
  // script parser reads.
  detail::prepass_patches(ctx, bytes, r.patches, report);
  bytes = detail::apply_patches(ctx, std::move(bytes), r.patches, report);
  detail::game_context_scope game_context(ctx);
  return ctx.services.load_script(r.source, bytes);
}

void extend_one(tp_context& ctx, const extend_request& r, const bcs::Script& extension,
                const std::string& target) {
  // The upper-case name serves the lookup alone; the output file keeps the spelling of the target.
  const std::string name = util::to_upper(target);
  const bcs::Script old = ctx.services.load_script(target, detail::game_resource(ctx, name));
  // A copy is made because the same extension is joined to further targets. With old blocks T1, T2
  // and extension E1, at_top gives E1, T1, T2, and otherwise T1, T2, E1.
  bcs::Script joined = r.at_top ? extension : old;
  const bcs::Script& tail = r.at_top ? old : extension;
  joined.insert(joined.end(), tail.begin(), tail.end());
  std::string bytes;
  bcs::append_bcs(bytes, joined, ctx.game.has_subrace_ids());
  detail::write_game_file("override/" + target, bytes);
  log_or_print("Extended script [%s] with [%s]\n", target, r.source);
}

}  // namespace

void run_compile(tp_context& ctx, const TpFile& file, const action::Compile& a) {
  log_and_print("Compiling %d dialogues/scripts ...\n", a.files.size());
  detail::translation_scope translations(ctx);
  detail::load_using(ctx, a.using_tra);
  for (const std::string& g : files_to_compile(a.files))
    compile_one(ctx, file, g);
  log_and_print("Processing %d dialogues/scripts ...\n", a.files.size());
  // Must come after the loop, which fills the queue, and it runs while the USING translations are
  // still pushed.
  ctx.services.emit_dialogues("override");
}

void run_extend(tp_context& ctx, const extend_request& r) {
  log_and_print("Extending game scripts ...\n");
  std::vector<std::string> targets;
  if (r.use_regexp)
    targets = detail::matching_resources(ctx, r.target);
  // Covers both a plain target and a pattern that matched nothing; the latter is then tried as a
  // literal name.
  if (targets.empty())
    targets.push_back(r.target);
  detail::translation_scope translations(ctx);
  detail::load_using(ctx, r.using_tra);
  // Built once, before any target is touched, so a source that fails to load, patch or parse stops
  // the action with no script written.
  const bcs::Script extension = extension_script(ctx, r);
  for (const std::string& t : targets)
    extend_one(ctx, r, extension, t);
}

}  // namespace tavik::tp
