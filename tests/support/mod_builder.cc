/*
 * Collects a mod's components and files in memory, turns them into TP2 text on request, and puts
 * the result in a game folder in one call. component and file return the spec itself, so a test
 * can chain them.
 */
#include "support/mod_builder.h"

#include <sys/stat.h>

namespace tavik::testing {

mod_spec& mod_spec::component(std::string component_name, std::string actions) {
  components.push_back({std::move(component_name), std::move(actions)});
  return *this;
}

mod_spec& mod_spec::file(std::string relative, std::string bytes) {
  files[std::move(relative)] = std::move(bytes);
  return *this;
}

std::string mod_spec::tp2_text() const {
  std::string text = "BACKUP ~" + backup_dir() + "~\nAUTHOR ~" + author + "~\n" + header + "\n";
  for (const mod_component& c : components) {
    // A name such as @12 or #3 goes out bare, any other between tildes: Main gives BEGIN ~Main~.
    const bool reference = !c.name.empty() && (c.name[0] == '@' || c.name[0] == '#');
    text += "\nBEGIN " + (reference ? c.name : "~" + c.name + "~") + "\n" + c.actions + "\n";
  }
  return text;
}

void mod_spec::write(const temp_dir& game) const {
  game.write(tp2_path(), tp2_text());
  for (const auto& [relative, bytes] : files)
    game.write(name + "/" + relative, bytes);
  ::mkdir(game.file(backup_dir()).c_str(), 0777);
}

std::map<std::string, std::string> snapshot_without(const temp_dir& dir,
                                                    const std::vector<std::string>& prefixes) {
  std::map<std::string, std::string> files = dir.snapshot();
  // rfind with position 0 matches only at the start of the path, so the prefix mymod also drops
  // mymod2/a.itm.
  std::erase_if(files, [&](const auto& entry) {
    for (const std::string& p : prefixes)
      if (entry.first.rfind(p, 0) == 0)
        return true;
    return false;
  });
  return files;
}

}  // namespace tavik::testing
