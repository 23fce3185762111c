// Builds small mods for the installer's end-to-end tests: a TP2 file whose
// components are given as TP2 action text, the mod's own files, and its
// backup folder, written into a game folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/tavik_run.h"

namespace tavik::testing {

struct mod_component {
  std::string name{};     // a text, or @N / #N as written
  std::string actions{};  // TP2 text, e.g. "COPY ~mymod/a.itm~ ~override/a.itm~"
};

struct mod_spec {
  std::string name = "mymod";  // folder, TP2 file mymod/mymod.tp2, backup folder mymod/backup
  std::string author = "someone@example.com";
  std::string header{};  // TP2 text between AUTHOR and the first BEGIN (flags, languages)
  std::vector<mod_component> components;
  std::map<std::string, std::string> files;  // relative to the mod folder -> bytes

  mod_spec& component(std::string component_name, std::string actions);
  mod_spec& file(std::string relative, std::string bytes);

  std::string tp2_path() const { return name + "/" + name + ".tp2"; }
  std::string backup_dir() const { return name + "/backup"; }
  std::string tp2_text() const;
  // Writes the TP2 file, the files and an empty backup folder into `game`.
  void write(const temp_dir& game) const;
};

// `snapshot` without the files below any of `prefixes` (e.g. the mod
// folder and Tavik.log), for comparing a game before and after.
std::map<std::string, std::string> snapshot_without(const temp_dir& dir,
                                                    const std::vector<std::string>& prefixes);

}  // namespace tavik::testing
