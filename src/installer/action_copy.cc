/*
 * Copies files and game resources, patching them on the way. run_copy turns its list into plain
 * source and destination pairs, first by pattern and then by directory, and copy_one takes each
 * pair through loading, prepass, conditions, patches and the write. run_copy_random loads all its
 * resources first and then writes each under a name picked by random_permutation. Those draws
 * advance ctx.random_state, so the same seed followed by the same actions gives the same result.
 */
#include "installer/action_copy.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "installer/action_support.h"
#include "installer/patch.h"

namespace tavik::tp {
namespace {

using util::log_and_print;
using util::log_only;

using file_pair = std::pair<std::string, std::string>;

// The pairs a copy works through: a COPY_EXISTING_REGEXP pattern stands for
// every KEY name it matches, each copied into the destination directory; a
// pattern that matches nothing is kept as a literal name.
std::vector<file_pair> expand_patterns(const tp_context& ctx, const action::Copy& copy) {
  // Both flags are needed for expansion; with just one of them the names are taken literally and
  // the list goes back unchanged.
  if (!(copy.get_existing && copy.use_regexp))
    return copy.files;
  std::vector<file_pair> out;
  for (const auto& [pattern, dest] : copy.files) {
    const std::vector<std::string> names = detail::matching_resources(ctx, pattern);
    if (names.empty())
      out.emplace_back(pattern, dest);
    for (const std::string& n : names) {
      // A KEY name is the game's data, not the mod's choice: it must not
      // lead out of the destination.
      util::require_plain_name(n, "resource name");
      // A pattern that matches A.ITM and B.ITM, with destination "override", gives A.ITM to
      // "override/A.ITM" and B.ITM to "override/B.ITM".
      out.emplace_back(n, dest + "/" + n);
    }
  }
  return out;
}

// A source directory on disk stands for its plain files (not its
// subdirectories), each copied under its own name.
std::vector<file_pair> expand_directories(const std::vector<file_pair>& pairs) {
  std::vector<file_pair> out;
  for (const auto& [from, to] : pairs) {
    // The pair "mod/snd" to "override", where the directory holds x.wav, becomes "mod/snd/x.wav"
    // to "override/x.wav". An empty directory adds no pairs, so nothing is copied for it and
    // nothing fails.
    if (!util::is_directory(from)) {
      out.emplace_back(from, to);
      continue;
    }
    for (const std::string& entry : util::list_directory(from))
      if (!util::is_directory(from + "/" + entry))
        out.emplace_back(from + "/" + entry, to + "/" + entry);
  }
  return out;
}

// Whether one copy condition holds for the unpatched bytes; when it does
// not, the log says why.
bool copy_condition_holds(const TpWhen& w, std::string_view bytes, const std::string& src,
                          const std::string& dest) {
  // The text tests are plain, case-sensitive substring searches, not patterns. An empty text is
  // found in any file, so If then holds and Unless does not.
  return std::visit(detail::overloaded{
                        [&](const when::If& c) {
                          if (bytes.find(c.text) != std::string_view::npos)
                            return true;
                          log_only("Not copying [%s] to [%s] because it does NOT contain [%s]\n",
                                   src, dest, c.text);
                          return false;
                        },
                        [&](const when::Unless& c) {
                          if (bytes.find(c.text) == std::string_view::npos)
                            return true;
                          log_only("Not copying [%s] to [%s] because it DOES contain [%s]\n", src,
                                   dest, c.text);
                          return false;
                        },
                        [&](const when::IfSizeIs& c) {
                          const auto size = static_cast<std::int64_t>(bytes.size());
                          if (size == c.size)
                            return true;
                          log_only("Not copying [%s] to [%s] because size is %d, NOT %d\n", src,
                                   dest, size, c.size);
                          return false;
                        },
                        [&](const when::IfEval& c) {
                          // The bytes play no direct part here. copy_one has already run the
                          // prepass of the patches by this point, and any value other than 0,
                          // negative ones included, lets the copy go on.
                          const std::int32_t value = eval_expr(*c.condition);
                          if (value != 0)
                            return true;
                          log_only("Not copying [%s] to [%s] because condition evaluates to %d\n",
                                   src, dest, value);
                          return false;
                        },
                    },
                    w);
}

// The conditions in order, up to the first that fails.
bool copy_conditions_hold(const std::vector<TpWhen>& whens, std::string_view bytes,
                          const std::string& src, const std::string& dest) {
  // An empty list holds, so a copy without conditions always goes ahead. Since the search stops at
  // the first failure, the log gives a single reason per skipped file.
  return std::all_of(whens.begin(), whens.end(),
                     [&](const TpWhen& w) { return copy_condition_holds(w, bytes, src, dest); });
}

void copy_one(tp_context& ctx, const action::Copy& copy, const std::string& src,
              const std::string& dest) {
  std::string bytes = copy.get_existing ? detail::game_resource(ctx, src) : util::load_file(src);
  const auto report = [&](const std::string& failure) {
    log_and_print("ERROR: [%s] -> [%s] Patching Failed (COPY) (%s)\n", src, dest, failure);
  };
  // The prepass must see the bytes before any patch alters them, and it comes ahead of the
  // conditions. A prepass that throws therefore fails the action even for a file the conditions
  // would have skipped.
  detail::prepass_patches(ctx, bytes, copy.patches, report);
  if (!copy_conditions_hold(copy.whens, bytes, src, dest))
    return;
  bytes = detail::apply_patches(ctx, std::move(bytes), copy.patches, report);
  // If dest is an existing directory, the file keeps its own name inside it: "mod/a.itm" to
  // "override" is written as "override/a.itm". Otherwise dest is itself the new file name.
  const std::string target = util::is_directory(dest) ? dest + "/" + util::base_name(src) : dest;
  detail::write_game_file(target, bytes);
  log_only("Copied [%s] to [%s]\n", src, target);
}

}  // namespace

void run_copy(tp_context& ctx, const action::Copy& copy) {
  // The count is that of the listed pairs; patterns and directories may expand to more or fewer
  // files.
  log_and_print("Copying %d file(s) ...\n", copy.files.size());
  for (const auto& [src, dest] : expand_directories(expand_patterns(ctx, copy)))
    copy_one(ctx, copy, src, dest);
}

void run_copy_random(tp_context& ctx, const action::CopyRandom& copy) {
  log_and_print("Randomizing %d file(s) ...\n", copy.files.size());
  // Everything is loaded before the first write because game_resource looks in override first. If
  // A were written over B's name before B was loaded, the load of B would return A's bytes and B's
  // content would be lost.
  std::vector<std::string> loaded;
  loaded.reserve(copy.files.size());
  for (const std::string& f : copy.files)
    loaded.push_back(detail::game_resource(ctx, f));
  const std::vector<std::size_t> order = random_permutation(ctx, copy.files.size());
  for (std::size_t i = 0; i < copy.files.size(); ++i) {
    const std::string& src = copy.files[i];
    // The bytes of file i go out under the name of file order[i]. With files A, B, C and order 2,
    // 0, 1, A is written as C, B as A and C as B. A file may also draw its own name.
    const std::string dest = "override/" + copy.files[order[i]];
    const auto report = [&](const std::string& failure) {
      log_and_print("ERROR: [%s] -> [%s] Patching Failed (COPY_RANDOM) (%s)\n", src, dest, failure);
    };
    detail::prepass_patches(ctx, loaded[i], copy.patches, report);
    const std::string bytes =
        detail::apply_patches(ctx, std::move(loaded[i]), copy.patches, report);
    detail::write_game_file(dest, bytes);
    log_only("Copied [%s] to [%s]\n", src, dest);
  }
}

void seed_random(tp_context& ctx, std::int32_t seed) {
  // Going through the unsigned type keeps the upper bits zero: seed -1 starts the state at
  // 4294967295 and is not sign-extended to 64 bits.
  ctx.random_state = static_cast<std::uint32_t>(seed);
}

// The state moves on by a fixed odd step and the rest only mixes a copy of it, so each call
// changes ctx by that one addition. The unsigned arithmetic is meant to wrap.
std::uint64_t next_random(tp_context& ctx) {
  std::uint64_t z = (ctx.random_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::size_t> random_permutation(tp_context& ctx, std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = i;
  // Slot i - 1 is swapped with a slot from 0 to i - 1 and then left alone. A list of 0 or 1 items
  // makes no draw, so it does not advance the generator.
  for (std::size_t i = n; i > 1; --i) {
    // A draw below the largest multiple of i, so every slot is equally likely.
    const std::uint64_t bound = i;
    // For bound 10 the remainder of UINT64_MAX is 5, so the six highest values are drawn again and
    // the rest divide evenly among the ten slots.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t r = next_random(ctx);
    while (r >= limit)
      r = next_random(ctx);
    std::swap(order[i - 1], order[r % bound]);
  }
  return order;
}

}  // namespace tavik::tp
