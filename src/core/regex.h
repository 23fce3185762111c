// The program's one regular-expression dialect, translated into RE2 syntax
// and matched over bytes (Latin-1 mode):
//   .        any byte but a line feed        ^ $       line start / line end
//   * + ?    postfix repetition              [a-z] [^x] character sets
//   \|       alternation                     \( \)     group
//   ( ) | { }  literal characters            \c        c literally (for specials)
// A replacement template may use \0 (the whole match) and \1 to \9 (groups).
//
// Example:
//   auto p = regex::pattern::compile("\\(foo\\|bar\\)(x)");
//   p.replace_all("foo(x) bar(x)", "<\\1>")  ==  "<foo> <bar>"
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace re2 {
class RE2;
}

namespace tavik::regex {

// A pattern that does not compile. `reason` says why, without the pattern.
struct Bad_pattern : Failure {
  // "<why> in regular expression [<pattern>]"
  Bad_pattern(std::string_view pattern, const std::string& why);
  Bad_pattern(const std::string& message, std::string why);
  std::string reason;
};

// The RE2 text of a dialect pattern. Throws Bad_pattern on a malformed
// pattern (an unclosed group or set, a backreference).
std::string translate(std::string_view dialect);

// A dialect pattern that matches `literal` exactly.
std::string quote(std::string_view literal);

struct match {
  std::size_t start = 0;
  std::size_t end = 0;
  // Byte ranges of groups 0..9; nullopt for a group that did not take part.
  std::array<std::optional<std::pair<std::size_t, std::size_t>>, 10> groups;

  std::string_view group(std::string_view text, int i) const;
};

class pattern {
 public:
  // Compiles a dialect pattern; throws Bad_pattern when it is invalid.
  static pattern compile(std::string_view dialect, bool case_insensitive = false);

  // The first match that starts at `from` or later.
  std::optional<match> search(std::string_view text, std::size_t from = 0) const;
  // A match that starts exactly at `pos` (longest is not implied: the
  // leftmost-first match of RE2 at that position).
  std::optional<match> match_at(std::string_view text, std::size_t pos = 0) const;
  // True when some match covers the whole text.
  bool full_match(std::string_view text) const;
  // Every non-overlapping match, left to right, replaced by the expanded
  // template. After an empty match the scan moves on by one byte.
  std::string replace_all(std::string_view text, std::string_view templ) const;
  // The first match only.
  std::string replace_first(std::string_view text, std::string_view templ) const;
  // The texts between matches; a match at the very start or end of the text
  // delimits nothing, so no empty first or last piece appears.
  std::vector<std::string> split(std::string_view text) const;

  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::shared_ptr<const re2::RE2> re_;
};

// The template with \0..\9 replaced by the groups of `m` in `text`; "\\" is
// one backslash, any other backslash is kept.
std::string expand_template(std::string_view templ, std::string_view text, const match& m);

// A template that expands to `literal` exactly (backslashes doubled).
std::string quote_template(std::string_view literal);

}  // namespace tavik::regex
