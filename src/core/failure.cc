/*
 * Renders exceptions as the text shown to the user and turns errno into a Sys_error. failure_text
 * uses text() for the program's own errors and picks a kind here for other exceptions. Failure and
 * Sys_error messages go through escaped, so a newline or quote in them cannot break the quoted
 * form.
 */
#include "core/failure.h"

#include <fmt/printf.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tavik {

std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      default:
        // Testing the unsigned value makes bytes above 126 unprintable too; byte 7 becomes \007
        // and byte 200 becomes \200, in decimal.
        if (u < 32 || u > 126)
          out += fmt::sprintf("\\%03d", static_cast<int>(u));
        else
          out += c;
    }
  }
  return out;
}

std::string Failure::text() const { return "Failure(\"" + escaped(what()) + "\")"; }

std::string Sys_error::text() const { return "Sys_error(\"" + escaped(what()) + "\")"; }

std::string failure_text(const std::exception& e) {
  if (const auto* known = dynamic_cast<const error*>(&e))
    return known->text();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return "Out_of_memory";
  return "Failure(\"" + escaped(e.what()) + "\")";
}

// errno must still hold the failed call's reason here, so callers that clean up first save and
// restore it.
[[noreturn]] void throw_errno(const std::string& what) {
  throw Sys_error(what + ": " + std::strerror(errno));
}

}  // namespace tavik
