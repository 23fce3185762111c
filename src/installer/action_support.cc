/*
 * Gives the action units their common steps for reading, patching and writing. A caller typically
 * loads bytes, runs prepass_patches over them, passes them through apply_patches and hands the
 * result to write_game_file. The two scope classes tie changes in ctx.services to a block, so an
 * exception undoes them as well. The table splitters return views into the caller's text.
 */
#include "installer/action_support.h"

#include "core/backup.h"
#include "core/failure.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/stats.h"
#include "installer/patch.h"
#include "resources/key.h"
#include "resources/load.h"

namespace tavik::tp::detail {

std::string game_resource(tp_context& ctx, const std::string& name) {
  const auto [base, ext] = util::split_resource_name(name);
  return load::load_resource(ctx.game, true, base, ext).bytes;
}

void write_game_file(const std::string& path, std::string_view bytes) {
  stats::stats_time("saving files", [&] {
    // Opening, writing and closing all happen inside the timed call, so the figure covers the
    // whole save.
    auto out = util::open_for_writing(path, true);
    out->write(bytes);
    out->close();
  });
}

std::string display_text(tp_context& ctx, const tlk_string& s) {
  return ctx.services.display_string(s);
}

std::string with_language(const tp_context& ctx, std::string_view text) {
  std::string out(text);
  if (!ctx.language)
    return out;
  const std::string& dir = ctx.language->directory;
  // The search resumes after the inserted text, so "%s/a/%s" with "english" gives
  // "english/a/english". Starting again at the same place would loop forever on a directory name
  // that itself contained "%s".
  for (auto at = out.find("%s"); at != std::string::npos; at = out.find("%s", at + dir.size()))
    out.replace(at, 2, dir);
  return out;
}

// Holds ctx by reference, so ctx must outlive the scope.
translation_scope::translation_scope(tp_context& ctx) : ctx_(ctx) {
  ctx_.services.push_translations();
}
translation_scope::~translation_scope() { ctx_.services.pop_translations(); }

game_context_scope::game_context_scope(tp_context& ctx) : ctx_(ctx) {
  ctx_.services.set_game_context(&ctx_.game);
}
// Clears the context and does not bring back an earlier one, so these scopes must not be nested:
// leaving the inner one would strip the outer.
game_context_scope::~game_context_scope() { ctx_.services.set_game_context(nullptr); }

void load_using(tp_context& ctx, const std::vector<std::string>& files) {
  for (const std::string& f : files)
    ctx.services.load_tra(with_language(ctx, f));
}

std::vector<std::string> matching_resources(const tp_context& ctx, std::string_view pattern) {
  const auto re = regex::pattern::compile(pattern, true);
  std::vector<std::string> names = key::all_resource_names(ctx.game.key);
  std::vector<std::string> out;
  // A match need not reach the end of the name, so the pattern "sw1h" selects SW1H01.ITM. Names
  // can be moved out because the list is local.
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (re.match_at(*it, 0))
      out.push_back(std::move(*it));
  return out;
}

void prepass_patches(tp_context& ctx, std::string_view bytes, const std::vector<TpPatch>& patches,
                     const patch_report& report) {
  try {
    // Each patch reads the same original bytes; nothing is altered until apply_patches.
    for (const TpPatch& p : patches)
      read_prepass(ctx, bytes, p);
  } catch (const std::exception& e) {
    report(failure_text(e));
    throw;
  }
}

std::string apply_patches(tp_context& ctx, std::string bytes, const std::vector<TpPatch>& patches,
                          const patch_report& report) {
  try {
    // Each patch works on the output of the one before, so their order matters. If one throws, the
    // partly patched bytes are discarded and the original exception goes on to the caller with its
    // type intact.
    for (const TpPatch& p : patches)
      bytes = apply_patch(ctx, std::move(bytes), p);
  } catch (const std::exception& e) {
    report(failure_text(e));
    throw;
  }
  return bytes;
}

namespace {
// Pieces are never empty: "a\r\n\r\nb" split at CR and LF gives "a" and "b", so blank lines
// vanish. The views point into `text`, whose storage must outlive them.
std::vector<std::string_view> split_at_runs(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(separators, i);
    if (i == std::string_view::npos)
      break;
    // Without a further separator the search returns npos, the largest value, and the minimum
    // brings it back to the end of the text.
    const std::size_t end = std::min(text.find_first_of(separators, i), text.size());
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}
}  // namespace

std::vector<std::string_view> table_lines(std::string_view bytes) {
  return split_at_runs(bytes, "\r\n");
}
// Runs count as one separator, so a field's index does not depend on how columns are aligned.
std::vector<std::string_view> line_fields(std::string_view line) {
  return split_at_runs(line, " \t");
}

}  // namespace tavik::tp::detail
