#include "core/var.h"

#include <list>

#include "core/regex.h"

namespace tavik::var {
namespace {

struct binding {
  std::string pattern_text;
  regex::pattern compiled;
  std::string value;
  // Only a name with an alternation (%a\|b\|c% matches a bare b) can
  // match a text without any percent sign.
  bool needs_percent;
};

std::list<binding>& bindings() {
  static std::list<binding> list;  // newest first
  return list;
}

}  // namespace

void set_variable(std::string_view name, std::string_view value) {
  std::string text(1, '%');
  text.append(name);
  text += '%';
  auto compiled = regex::pattern::compile(text);
  auto& list = bindings();
  list.remove_if([&](const binding& b) { return b.pattern_text == text; });
  const bool needs_percent = text.find("\\|") == std::string::npos;
  list.push_front({std::move(text), std::move(compiled), std::string(value), needs_percent});
}

std::string substitute_variables(std::string_view text) {
  std::string result(text);
  bool has_percent = result.find('%') != std::string::npos;
  for (const auto& b : bindings()) {
    if (!has_percent && b.needs_percent)
      continue;
    result = b.compiled.replace_all(result, regex::quote_template(b.value));
    has_percent = result.find('%') != std::string::npos;
  }
  return result;
}

void clear_variables() { bindings().clear(); }

}  // namespace tavik::var
