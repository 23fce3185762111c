// Paths as text: "/", "\\" and ":" all separate components, as in the game
// files and the mods written for Windows hosts. Nothing here touches the
// file system (core/files resolves names against it).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tavik::util {

// Splits at the last "." anywhere: ("my.mod/file") -> ("my", "mod/file").
std::pair<std::string, std::string> split_resource_name(std::string_view name);
std::string base_name(std::string_view path);
std::string dir_name(std::string_view path);
bool is_implicit_path(std::string_view path);
// Text before the last "."; throws Failure when there is none.
std::string strip_extension(std::string_view path);
// Throws Failure unless `name`, read from inside a file (a dialogue or
// resource name), can name a file in one folder: no "/", "\\", ":", ".."
// or NUL byte in it. `what` says what the name is ("dialogue name").
// Paths the user types or a mod names are not checked: they are the user's.
void require_plain_name(std::string_view name, std::string_view what);

}  // namespace tavik::util
