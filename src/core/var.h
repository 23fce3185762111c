// The installer's named variables: numbers remembered under a name and
// substituted into later texts wherever the name is written as %name%.
#pragma once

#include <string>
#include <string_view>

namespace tavik::var {

// Binds `name` (taken as regular-expression text) to `value`, replacing any
// binding of the same name. Throws Failure when the name is not a valid pattern.
void set_variable(std::string_view name, std::string_view value);
// Every binding applied, newest first; each sees the result of the earlier ones.
std::string substitute_variables(std::string_view text);
// Drops every binding (for tests).
void clear_variables();

}  // namespace tavik::var
