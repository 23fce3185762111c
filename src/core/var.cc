#include "core/var.h"

#include <list>
#include <optional>

#include "core/regex.h"

namespace tavik::var {
namespace {

// A binding's pattern is compiled only when its name uses a character that
// is special in the patterns; a plain name (nearly every name a mod reads
// into) matches exactly its own bytes, so a literal search finds the same
// non-overlapping matches, left to right, without a regular expression.
struct binding {
  std::string pattern_text;
  std::optional<regex::pattern> compiled;  // nullopt for a plain name
  std::string value;
  // Only a name with an alternation (%a\|b\|c% matches a bare b) can
  // match a text without any percent sign.
  bool needs_percent;
};

std::list<binding>& bindings() {
  static std::list<binding> list;  // newest first
  return list;
}

// The characters that make a pattern more than its own bytes (those that
// regex::quote escapes).
bool is_plain_pattern(std::string_view text) {
  return text.find_first_of(".*+?[]^$\\") == std::string_view::npos;
}

// Every non-overlapping occurrence of `literal` in `text` replaced by
// `value`; false (and `text` untouched) when there is none.
bool replace_plain(std::string& text, std::string_view literal, std::string_view value) {
  std::size_t hit = text.find(literal);
  if (hit == std::string::npos)
    return false;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (hit != std::string::npos) {
    out.append(text, copied, hit - copied);
    out.append(value);
    copied = hit + literal.size();
    hit = text.find(literal, copied);
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return true;
}

}  // namespace

void set_variable(std::string_view name, std::string_view value) {
  std::string text(1, '%');
  text.append(name);
  text += '%';
  auto& list = bindings();
  // Rebinding a name keeps its compiled pattern and moves it to the front.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->pattern_text != text)
      continue;
    it->value.assign(value);
    list.splice(list.begin(), list, it);
    return;
  }
  std::optional<regex::pattern> compiled;
  if (!is_plain_pattern(text))
    compiled = regex::pattern::compile(text);
  const bool needs_percent = text.find("\\|") == std::string::npos;
  list.push_front({std::move(text), std::move(compiled), std::string(value), needs_percent});
}

std::string substitute_variables(std::string_view text) {
  std::string result(text);
  bool has_percent = result.find('%') != std::string::npos;
  for (const auto& b : bindings()) {
    if (!has_percent && b.needs_percent)
      continue;
    if (!b.compiled) {
      if (replace_plain(result, b.pattern_text, b.value))
        has_percent = result.find('%') != std::string::npos;
      continue;
    }
    result = b.compiled->replace_all(result, regex::quote_template(b.value));
    has_percent = result.find('%') != std::string::npos;
  }
  return result;
}

void clear_variables() { bindings().clear(); }

}  // namespace tavik::var
