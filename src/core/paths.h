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

}  // namespace tavik::util
