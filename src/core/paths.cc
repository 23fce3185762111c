/*
 * Cuts and checks path strings by looking for separators and dots, without asking whether anything
 * exists. base_name and dir_name share one backward scan for the last separator, so they cut a
 * path at the same place. strip_extension and require_plain_name throw Failure on a text they
 * refuse.
 */
#include "core/paths.h"

#include "core/failure.h"

namespace tavik::util {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::size_t last_separator(std::string_view path) {
  // `i` stays one above the index tested, so the unsigned counter can stop at 0.
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_separator(path[i - 1]))
      return i - 1;
  return std::string_view::npos;
}
}  // namespace

std::pair<std::string, std::string> split_resource_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string base_name(std::string_view path) {
  const auto sep = last_separator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string dir_name(std::string_view path) {
  const auto sep = last_separator(path);
  if (sep == std::string_view::npos)
    return ".";
  // The separator is kept after a drive: "C:\x" gives "C:\" and "C:x" gives "C:", which are
  // different folders on Windows.
  if (path[sep] == ':' || (sep > 0 && path[sep - 1] == ':'))
    return std::string(path.substr(0, sep + 1));
  if (sep == 0)
    return "\\";
  return std::string(path.substr(0, sep));
}

// "foo", "foo/bar" and the empty path are implicit; a root, a drive or a leading "./" or "../"
// makes a path explicit.
bool is_implicit_path(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
    return false;
  if (path.size() > 1 && path[1] == ':')
    return false;
  for (const std::string_view prefix : {"./", ".\\", "../", "..\\"})
    if (path.substr(0, prefix.size()) == prefix)
      return false;
  return true;
}

std::string strip_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos)
    throw Failure("no extension in [" + std::string(path) + "]");
  return std::string(path.substr(0, dot));
}

void require_plain_name(std::string_view name, std::string_view what) {
  // The explicit length 4 takes in the NUL, at which a plain literal would end.
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    throw Failure(std::string(what) + " [" + std::string(name) +
                  "] cannot name a file: it holds a path separator, a drive or \"..\"");
}

}  // namespace tavik::util
