#include "core/var.h"

#include <list>

#include "core/regex.h"

namespace tavik::var {
namespace {

struct binding {
  std::string pattern_text;
  regex::pattern compiled;
  std::string value;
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
  list.push_front({std::move(text), std::move(compiled), std::string(value)});
}

std::string substitute_variables(std::string_view text) {
  std::string result(text);
  if (result.find('%') == std::string::npos)
    return result;
  for (const auto& b : bindings())
    result = b.compiled.replace_all(result, regex::quote_template(b.value));
  return result;
}

void clear_variables() { bindings().clear(); }

}  // namespace tavik::var
