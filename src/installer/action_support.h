// Helpers that the action units share: game resources by file name, the
// backup-aware write, string texts, the translation scopes of COMPILE and
// EXTEND, the KEY names a pattern selects, and running a file's patches.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/overloaded.h"
#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp::detail {

using tavik::overloaded;

// The bytes of the game resource `name` (NAME.EXT, split at its last dot),
// override and search path first. A name on the allow-missing list gives
// the empty bytes; any other missing resource throws load::Missing.
std::string game_resource(tp_context& ctx, const std::string& name);

// Writes `bytes` to `path` in binary through the backup-aware writer, timed
// under "saving files". Throws when the file cannot be written.
void write_game_file(const std::string& path, std::string_view bytes);

// How a string expression is shown in messages.
std::string display_text(tp_context& ctx, const tlk_string& s);

// `text` with every "%s" replaced by the chosen language's directory; as
// written when no language is chosen.
std::string with_language(const tp_context& ctx, std::string_view text);

// A copy of the top translation table pushed for the lifetime of the
// object, and popped again however the scope is left.
class translation_scope {
 public:
  explicit translation_scope(tp_context& ctx);
  ~translation_scope();
  translation_scope(const translation_scope&) = delete;
  translation_scope& operator=(const translation_scope&) = delete;

 private:
  tp_context& ctx_;
};

// The game made the context of string resolution while a file is read, and
// cleared again however the scope is left.
class game_context_scope {
 public:
  explicit game_context_scope(tp_context& ctx);
  ~game_context_scope();
  game_context_scope(const game_context_scope&) = delete;
  game_context_scope& operator=(const game_context_scope&) = delete;

 private:
  tp_context& ctx_;
};

// Loads the USING files of COMPILE and EXTEND, "%s" replaced by the language.
void load_using(tp_context& ctx, const std::vector<std::string>& files);

// The KEY resource names (NAME.EXT) that the case-insensitive `pattern`
// matches at their start, in reverse index order. Throws Failure when the
// pattern does not compile.
std::vector<std::string> matching_resources(const tp_context& ctx, std::string_view pattern);

// Called with a failure's text when a patch fails, before it passes on.
using patch_report = std::function<void(const std::string& failure)>;

// The read prepass of every patch over the unpatched `bytes`.
void prepass_patches(tp_context& ctx, std::string_view bytes, const std::vector<TpPatch>& patches,
                     const patch_report& report);
// `bytes` after every patch, in order.
std::string apply_patches(tp_context& ctx, std::string bytes, const std::vector<TpPatch>& patches,
                          const patch_report& report);

// The lines of a text table: split at every run of CR and LF characters.
std::vector<std::string_view> table_lines(std::string_view bytes);
// The fields of a line: split at every run of blanks and tabs.
std::vector<std::string_view> line_fields(std::string_view line);

}  // namespace tavik::tp::detail
