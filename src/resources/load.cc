/*
 * Loads a game's index and string tables, fetches resources by name and collects changes to the
 * strings until they are written. A resource is looked for in the loose folders first, then in the
 * KEY, whose answer leads to an archive that is opened once and kept in the game. The settings are
 * one process-wide object that the loading and search functions read, so folders and table paths
 * have to be set before load_game. New strings get their numbers from pending_strings, are
 * appended to the tables in one go, and reach the output batch only through write_dialog and
 * write_dialogf, which go by the changed flags.
 */
#include "resources/load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/arch.h"
#include "core/backup.h"
#include "core/bytes.h"
#include "core/commit.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/stats.h"
#include "core/xor.h"

namespace tavik::load {

using util::log_and_print;
using util::log_only;
using util::log_or_print;

// ---- Settings ----------------------------------------------------------------------

loader_settings& settings() {
  // Built on the first call, including the registry query for the game folders. default_game_dirs
  // must therefore not call settings() itself, as that would re-enter the initialisation.
  static loader_settings s = [] {
    loader_settings init;
    init.game_dirs = default_game_dirs();
    return init;
  }();
  return s;
}

std::vector<std::string> default_game_dirs() {
  std::vector<std::string> dirs{"."};
  // Apart from ".", the parent folder of each registry location is what gets searched.
  for (const std::string& location : arch::registry_game_paths())
    dirs.push_back(location == "." ? location : util::dir_name(location));
  return dirs;
}

void reset_game_dirs() { settings().game_dirs = default_game_dirs(); }
// Goes to the front, so the folder added last is tried first and all added ones come before the
// defaults.
void add_game_dir(const std::string& dir) {
  auto& dirs = settings().game_dirs;
  dirs.insert(dirs.begin(), dir);
}
void add_search_path(const std::string& dir) { settings().search_path.push_back(dir); }
void set_tlkin(const std::string& path) { settings().tlk_in = path; }
void set_ftlkin(const std::string& path) { settings().ftlk_in = path; }

// ---- Loading a game ----------------------------------------------------------------

namespace {

// The first folder with a non-empty chitin.key wins. An empty file counts as absent, so the search
// goes on to the next folder.
std::string find_key_dir() {
  for (const std::string& dir : settings().game_dirs)
    if (util::file_size(dir + "/chitin.key") > 0)
      return dir;
  log_and_print("\nERROR: Unable to find CHITIN.KEY in:\n");
  for (const std::string& dir : settings().game_dirs)
    log_and_print("\t%s\n", dir);
  throw Failure("Unable to find CHITIN.KEY: run me in your main BGII directory");
}

tlk::tlk_table load_tlk_file(const std::string& path) {
  return tlk::load_tlk(path, util::map_file(path));
}

// The pieces of a CD path list: split at ";", a leading ";" skipped, a
// trailing one giving no empty last piece.
std::vector<std::string> split_cd_paths(std::string_view text) {
  // For example ";a;;b;" gives "a", "" and "b": the outer separators vanish, but an empty piece in
  // the middle stays. Empty text gives no pieces at all.
  if (!text.empty() && text.front() == ';')
    text.remove_prefix(1);
  std::vector<std::string> pieces;
  for (;;) {
    const auto semi = text.find(';');
    pieces.emplace_back(text.substr(0, semi));
    if (semi == std::string_view::npos)
      break;
    text.remove_prefix(semi + 1);
  }
  if (pieces.back().empty())
    pieces.pop_back();
  return pieces;
}

// Each path goes to the front of cds, so the last one found is tried first: a line listing a;b
// leaves b ahead of a.
void scan_ini(const std::string& text, std::deque<std::string>& cds) {
  static const regex::pattern cd_line = regex::pattern::compile("CD[0-9]+.*=\\([^\r\n]*\\)");
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto m = cd_line.search(text, from);
    if (!m)
      break;
    for (const std::string& piece : split_cd_paths(m->group(text, 1))) {
      log_only("Possible CD Path: [%s]\n", piece);
      cds.push_front(piece);
    }
    // Moves on by at least one character per round, which guarantees that the loop ends.
    from = m->start + 1;
  }
}

// The six conventional folders are a guess used only when the directory cannot be listed. A
// directory that lists well but has no INI file with CD lines gives an empty result, and archives
// are then looked for in the game folder alone.
std::vector<std::string> find_cd_directories(const std::string& dir) {
  std::vector<std::string> entries;
  try {
    entries = util::list_directory(dir);
  } catch (const std::exception&) {
    std::vector<std::string> fallback;
    for (int i = 1; i <= 6; ++i)
      fallback.push_back(dir + "/CD" + std::to_string(i));
    return fallback;
  }
  std::deque<std::string> cds;
  try {
    for (const std::string& entry : entries) {
      if (util::to_upper(util::split_resource_name(entry).second) != "INI")
        continue;
      const std::string text = util::load_file(dir + "/" + entry);
      try {
        scan_ini(text, cds);
      } catch (const std::exception&) {
        // A file that cannot be scanned ends that file only.
      }
    }
  } catch (const std::exception&) {
    // A file that cannot be loaded ends the enumeration; keep what was found.
  }
  return {cds.begin(), cds.end()};
}

}  // namespace

game load_game() {
  game g;
  g.directory = find_key_dir();
  const std::string key_path = g.directory + "/chitin.key";
  g.key = key::load_key(key_path, util::map_file(key_path));
  g.dialog_path = settings().tlk_in.value_or(g.directory + "/dialog.tlk");
  if (util::file_size(g.dialog_path) <= 0) {
    // Present but empty is not "missing": say so, or the user looks for a
    // file that is there.
    std::error_code ec;
    if (std::filesystem::is_regular_file(util::resolve_case(g.dialog_path), ec)) {
      log_and_print("\nERROR: [%s] is a 0 byte file: it holds no string table\n", g.dialog_path);
      throw Failure("[" + g.dialog_path + "] is empty");
    }
    log_and_print("\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", g.dialog_path);
    log_and_print("\nPlease run this program in your main BGII directory.\n");
    throw Failure("Unable to find DIALOG.TLK");
  }
  g.dialog = load_tlk_file(g.dialog_path);
  g.cd_directories = find_cd_directories(g.directory);
  const std::string dialogf = settings().ftlk_in.value_or(g.directory + "/dialogf.tlk");
  if (util::file_size(dialogf) > 0) {
    g.dialogf = load_tlk_file(dialogf);
    g.dialogf_path = dialogf;
  } else {
    g.dialogf_path = "(none)";
  }
  // Appended last, so folders that were added earlier with add_search_path take precedence over
  // override.
  settings().search_path.push_back(g.directory + "/override");
  index_tlk(g);
  return g;
}

// The KEY, the CD folders and, without a tlk_in setting, the dialog stay empty. Resource lookups
// by bare name can then succeed only through the search path, to which no override folder is added
// here.
game load_null_game() {
  game g;
  g.directory = " -- NO GAME -- ";
  if (settings().tlk_in) {
    g.dialog_path = *settings().tlk_in;
    g.dialog = load_tlk_file(g.dialog_path);
  } else {
    g.dialog_path = " -- NO DIALOG.TLK -- ";
  }
  g.dialogf_path = " -- NO DIALOGF.TLK -- ";
  index_tlk(g);
  return g;
}

// A plain scan of the rows: a single lookup does not pay for building the
// KEY's lookup table.
bool game::has_subrace_ids() const {
  // The answer is kept after the first call, whether yes or no, so later calls do not scan again.
  if (!has_subrace_ids_) {
    const int ids = key::type_of_ext("IDS");
    const key::resource_table& rows = key.resources;
    bool found = false;
    for (std::size_t i = 0; i < rows.size() && !found; ++i)
      found = rows.type(i) == ids && rows.name(i) == "SUBRACE";
    has_subrace_ids_ = found;
  }
  return *has_subrace_ids_;
}

// Replaces the whole index with one over the current g.dialog; pending_strings::number_of searches
// it.
void index_tlk(game& g) { g.text_index = tlk::text_index(g.dialog); }

// ---- Resources ---------------------------------------------------------------------

namespace {

bool allowed_missing(const std::string& full) {
  for (const std::string& allowed : settings().allow_missing)
    if (util::iequals(allowed, full))
      return true;
  return false;
}

// Prints where the search looked and throws Missing. quiet_missing silences a single miss: it is
// cleared before the throw, so the next one is printed again.
[[noreturn]] void report_missing(const game& g, bool search_loose, const std::string& name,
                                 const std::string& ext) {
  const std::string message = "resource " + name + "." + ext + " not found";
  if (settings().quiet_missing) {
    settings().quiet_missing = false;
    throw Missing(message);
  }
  log_and_print("\nERROR locating resource:\n");
  if (search_loose)
    for (const std::string& dir : settings().search_path)
      log_and_print("Cannot read [%s]\n", dir + "/" + name + "." + ext);
  log_and_print("Resource [%s] [%s] not found in KEY file:\n\t[%s]\n", name, ext,
                g.directory + "/chitin.key");
  throw Missing(message);
}

// Opens an archive on first use and keeps it in the game; the returned reference points at that
// stored object. The key is the path as biff_of_resource gives it, with "/" as separator.
biff::biff_archive& archive_of(game& g, const std::string& archive) {
  const auto it = g.archives.find(archive);
  if (it != g.archives.end())
    return it->second;
  // An archive that failed once fails again with the same exception, without another search or
  // another attempt to open it.
  if (const auto failed = g.failed_archives.find(archive); failed != g.failed_archives.end())
    std::rethrow_exception(failed->second);
  std::optional<std::string> path;
  for (const std::string& cd : g.cd_directories) {
    const std::string candidate = cd + "/" + archive;
    log_only("BIFF may be in hard-drive CD-path [%s]\n", candidate);
    // Only the first hit is taken, but the loop runs on so that the log names every candidate.
    // Without a hit, the copy in the game folder is used.
    if (!path && util::file_size(candidate) > 0)
      path = candidate;
  }
  try {
    biff::biff_archive a = biff::load_biff(path.value_or(g.directory + "/" + archive));
    // Entered only after load_biff succeeded, so g.archives never holds an archive that could not
    // be opened.
    return g.archives.emplace(archive, std::move(a)).first->second;
  } catch (const error&) {
    g.failed_archives.emplace(archive, std::current_exception());
    throw;
  }
}

// A directory's cached listing answers for the names it lacks (most names
// are in no loose folder), so that only a listed name is looked at.
std::optional<resource> from_search_path(const std::string& full) {
  for (const std::string& dir : settings().search_path) {
    if (!util::may_hold(dir, full))
      continue;
    const std::string path = dir + "/" + full;
    // An empty loose file does not hide anything: the search moves on to the next folder and
    // finally to the KEY.
    if (util::file_size(path) > 0)
      return resource{util::load_file(path), path};
  }
  return std::nullopt;
}

// Only Not_found becomes nullopt. The Failure for an entry whose archive number is out of range is
// a damaged KEY, not a missing resource, and passes through.
std::optional<key::biff_location> locate(const game& g, const std::string& ext,
                                         const std::string& name) {
  try {
    return key::biff_of_resource(g.key, name, ext);
  } catch (const Not_found&) {
    return std::nullopt;
  }
}

void decrypt_text_resource(const std::string& ext, resource& r) {
  // The content decides as well as the extension, so plain text tables pass through unchanged.
  if ((ext == "IDS" || ext == "2DA") && xorcrypt::is_encrypted(r.bytes))
    r.bytes = xorcrypt::decrypt_text(r.bytes);
}

// Tries the sources in order: a name that is not an implicit path is read directly as a file, then
// come the loose folders if asked for, then the KEY. The second member of the result tells where
// the bytes came from.
resource find_resource_bytes(game& g, bool search_loose, const std::string& name,
                             const std::string& ext) {
  const std::string full = name + "." + ext;
  if (!util::is_implicit_path(name))
    return {util::load_file(full), full};
  if (search_loose)
    if (auto r = from_search_path(full))
      return std::move(*r);
  const auto where = locate(g, ext, name);
  if (!where) {
    // A resource on the allow_missing list yields empty bytes in place of an exception, so callers
    // have to cope with an empty result.
    if (allowed_missing(util::to_upper(full)))
      return {"", "(resource not found)"};
    report_missing(g, search_loose, name, ext);
  }
  biff::biff_archive& a = archive_of(g, where->archive);
  // The locator counts tilesets from 1 and extract_tileset is given an index from 0, so a stored 1
  // is passed as 0. Ordinary files use file_index unchanged.
  std::string bytes = util::to_upper(ext) == "TIS"
                          ? biff::extract_tileset(a, where->tileset_index - 1)
                          : biff::extract_file(a, where->file_index);
  return {std::move(bytes), g.directory + "/" + where->archive};
}

}  // namespace

// Decryption comes after the search, so loose files and archived ones are treated alike.
resource load_resource(game& g, bool search_loose, const std::string& name,
                       const std::string& ext) {
  resource r = find_resource_bytes(g, search_loose, name, ext);
  decrypt_text_resource(ext, r);
  return r;
}

// Follows the same order as find_resource_bytes without reading the contents. For an archived
// resource it asks only the KEY, so true does not promise that the archive can be opened.
bool resource_exists(const game& g, bool search_loose, const std::string& name,
                     const std::string& ext) {
  const std::string full = name + "." + ext;
  if (!util::is_implicit_path(name))
    return util::file_size(full) > 0;
  if (search_loose)
    for (const std::string& dir : settings().search_path)
      if (util::may_hold(dir, full) && util::file_size(dir + "/" + full) > 0)
        return true;
  try {
    return key::find_resource_or_null(g.key, name, ext).has_value();
  } catch (const Not_found&) {
    return false;  // an extension the KEY has no code for
  }
}

// ---- Changing the string tables ----------------------------------------------------

void set_string(game& g, std::int64_t n, const tlk::tlk_entry& male, const tlk::tlk_entry& female) {
  // Tested on the signed 64-bit value before the cast, which would turn a negative number into a
  // huge index.
  if (n < 0 || n >= static_cast<std::int64_t>(g.dialog.size())) {
    log_and_print("SET_STRING %d out of range 0 -- %d\n", n, static_cast<int>(g.dialog.size()));
    throw Failure("SET_STRING out of range");
  }
  const auto i = static_cast<std::size_t>(n);
  g.dialog.set(i, male);
  g.dialog_changed = true;
  // A DIALOGF.TLK shorter than DIALOG.TLK has no entry n to replace.
  if (g.dialogf && i < g.dialogf->size()) {
    g.dialogf->set(i, female);
    g.dialogf_changed = true;
  }
}

// Appends in list order and does not look at the numbers stored with the pending strings, so those
// must already be consecutive from the table's current size.
void append_strings(game& g, const std::vector<pending_string>& pending) {
  stats::stats_time("add strings to TLK", [&] {
    std::int64_t characters = 0;
    for (const pending_string& p : pending)
      characters += static_cast<std::int64_t>(p.pair.male_text.size());
    log_or_print("%d characters added to DIALOG.TLK\n", characters);
    // Evens up a shorter female table before anything is appended, so that a new string has the
    // same number in both. With 100 male and 98 female entries, entries 98 and 99 are copied over
    // and the first new string becomes 100 in each.
    if (g.dialogf)
      for (std::size_t i = g.dialogf->size(); i < g.dialog.size(); ++i)
        g.dialogf->push_back(g.dialog[i]);
    for (const pending_string& p : pending) {
      auto [male, female] = tlk::entries_of_string_pair(p.pair);
      g.dialog.push_back(std::move(male));
      if (g.dialogf)
        g.dialogf->push_back(std::move(female));
    }
    // Rebuilt once after the loop, so that number_of finds the appended strings in the table from
    // now on.
    index_tlk(g);
    if (g.dialogf)
      g.dialogf_changed = true;
    g.dialog_changed = true;
  });
}

// ---- Pending new strings -----------------------------------------------------------

std::string pending_strings::key_of(const tlk::string_pair& pair) {
  std::string k;
  for (const std::string* part :
       {&pair.male_text, &pair.male_sound, &pair.female_text, &pair.female_sound}) {
    k += std::to_string(part->size());
    k += ':';
    k += *part;
  }
  return k;
}

// next has to be the number the first appended string will get, which is the size of the dialog
// table, or the numbers handed out will not match the entries.
void pending_strings::start(std::int32_t next) {
  list_.clear();
  by_pair_.clear();
  next_ = next;
}

std::optional<std::int32_t> pending_strings::pending_number(const tlk::string_pair& pair) const {
  const auto it = by_pair_.find(key_of(pair));
  if (it == by_pair_.end())
    return std::nullopt;
  return it->second;
}

// Does not look for an equal pair. Adding one twice gives two numbers and two list entries, while
// emplace keeps the first number for later lookups.
std::int32_t pending_strings::add(const tlk::string_pair& pair) {
  const std::int32_t n = next_++;
  list_.push_back({pair, n});
  by_pair_.emplace(key_of(pair), n);
  return n;
}

// Reuses a number where it can: first that of a string in the tables, then that of an equal
// pending pair, and only then a new one. The pending check is needed because the text index does
// not cover strings that are still waiting.
std::int32_t pending_strings::number_of(const game& g, const tlk::string_pair& pair) {
  try {
    return static_cast<std::int32_t>(
        tlk::find_tlk_string_indexed(pair, g.dialog, g.dialogf, g.text_index));
  } catch (const Not_found&) {
  }
  if (const auto n = pending_number(pair))
    return *n;
  return add(pair);
}

// The list is cleared only after the append succeeded. next_ is kept, so numbering runs on: five
// strings from 100 leave it at 105, the next free entry.
void pending_strings::append_to(game& g) {
  if (list_.empty())
    return;
  append_strings(g, list_);
  list_.clear();
  by_pair_.clear();
}

// ---- End of a run ------------------------------------------------------------------

void merge_tlk(game& g, const std::string& name) {
  const auto [base, ext] = util::split_resource_name(util::to_upper(name));
  resource r = load_resource(g, true, base, ext);
  const tlk::tlk_table merged = tlk::load_tlk(name, std::move(r.bytes));
  const std::size_t n = std::min(merged.size(), g.dialog.size());
  for (std::size_t i = 0; i < n; ++i)
    g.dialog.set(i, merged[i]);
  g.dialog_changed = true;
}

// The output is opened only when something changed, so an untouched table adds nothing to the
// batch.
void write_dialog(const game& g, const std::string& path, commit::batch& outputs) {
  if (g.dialog_changed)
    tlk::save_tlk(path, g.dialog, outputs.open(path, commit::rank::strings));
}

void write_dialogf(const game& g, const std::string& path, commit::batch& outputs) {
  if (g.dialogf && g.dialogf_changed)
    tlk::save_tlk(path, *g.dialogf, outputs.open(path, commit::rank::female_strings));
}

// A file that is missing or empty passes without a check. Otherwise it must be writable and a
// regular file, and a failure of either test prints the advice below and is then rethrown to the
// caller.
void check_tlk_writable(const std::string& path) {
  if (util::file_size(path) <= 0)
    return;
  try {
    // access and stat need the name as it is spelled on disk, while the messages keep the path the
    // caller gave.
    const std::string real = util::resolve_case(path);
    if (::access(real.c_str(), W_OK) != 0)
      throw Sys_error(path + ": " + std::strerror(errno));
    log_or_print("[%s] claims to be writeable.\n", path);
    struct stat st;
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw Failure(path + " is a not a regular file");
    log_or_print("[%s] claims to be a regular file.\n", path);
  } catch (const std::exception&) {
    log_and_print(
        "\nERROR: The file [%s] cannot be written to.\nPerhaps it is in use by another process "
        "(close ShadowKeeper, all Infinity\nEngine games and editors, etc.). It may also be "
        "naturally read-only: use\nWindows Explorer and right-click on the file to pull up its "
        "properties.\nMake sure that the \"read-only\" box is NOT checked. Please fix "
        "this\nproblem "
        "and try again.\n",
        path);
    throw;
  }
}

}  // namespace tavik::load
