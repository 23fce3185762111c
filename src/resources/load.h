// The game loader: finds a game installation, loads its KEY index and string
// tables into one `game` record, and answers every request for a resource by
// name and extension (loose files in the search path and override/, then the
// BIFF archives the KEY names, on disk or on a hard-drive copy of a game CD).
// It also owns the changes to the string tables and the numbering of new
// strings. Nearly every other unit reaches the game through this one.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/failure.h"
#include "resources/biff.h"
#include "resources/key.h"
#include "resources/tlk.h"

namespace tavik::commit {
class batch;
}

namespace tavik::load {

// ---- Loader settings (process-wide, filled from the command line) ---------------

struct loader_settings {
  // Candidate game directories, tried in order (the last --game first, then
  // the defaults).
  std::vector<std::string> game_dirs;
  // Directories for loose resources; loading a game appends DIR/override.
  std::vector<std::string> search_path;
  std::optional<std::string> tlk_in, ftlk_in;
  // NAME.EXT texts that may be missing (compared case-insensitively).
  std::vector<std::string> allow_missing;
  // Set around one lookup to suppress the missing-resource report; cleared by
  // the lookup that fails.
  bool quiet_missing = false;
  // --biff-name: the offset of a string number in searched resources.
  std::optional<std::int64_t> name_offset;
};
loader_settings& settings();

// ".", then the directories of the registry's game executables and the
// default install path.
std::vector<std::string> default_game_dirs();
void reset_game_dirs();                     // to default_game_dirs()
void add_game_dir(const std::string& dir);  // at the front
void add_search_path(const std::string& dir);
void set_tlkin(const std::string& path);
void set_ftlkin(const std::string& path);

// ---- The game record -------------------------------------------------------------

struct game {
  key::key_index key;  // empty for the empty game
  std::string directory;
  std::vector<std::string> cd_directories;
  // Every archive opened so far, keyed by the KEY's archive name in "/" form.
  std::map<std::string, biff::biff_archive> archives;
  // The archives that failed to open, with their failure: reported once,
  // and every later resource of theirs fails at once with the same failure.
  std::map<std::string, std::exception_ptr> failed_archives;
  // The string tables. Change them only through set_string, append_strings
  // and merge_tlk, which keep the changed flags and the text index right.
  tlk::tlk_table dialog;
  tlk::text_index text_index;  // of dialog, as of the last index_tlk
  std::optional<tlk::tlk_table> dialogf;
  std::string dialog_path;
  std::string dialogf_path;  // "(none)" when there is no DIALOGF.TLK
  bool dialog_changed = false;
  bool dialogf_changed = false;
  // Whether the KEY lists SUBRACE.IDS; looked up on the first call, so that
  // a run that needs no script reads none of the KEY's resource rows.
  bool has_subrace_ids() const;

 private:
  mutable std::optional<bool> has_subrace_ids_;
};

// Finds and loads the game of settings(): the first game directory with a
// chitin.key, its DIALOG.TLK (or --tlkin), the CD directories from its INI
// files, DIALOGF.TLK when present. Appends DIR/override to the search path.
// Throws Failure "Unable to find CHITIN.KEY: run me in your main BGII
// directory" or "Unable to find DIALOG.TLK" after printing where it looked.
game load_game();
// The empty game of --nogame: no KEY, DIALOG.TLK only from --tlkin.
game load_null_game();

// A missing resource: Failure("resource NAME.EXT not found").
struct Missing : Failure {
  using Failure::Failure;
};

struct resource {
  std::string bytes;
  std::string source;  // the file or archive path the bytes came from
};

// The bytes of NAME.EXT: a name that is not implicit (/x, C:x, ./x, ../x) is
// read from that path; otherwise from the first search-path directory that
// has it (when `search_loose`), else from the KEY's archive. Encrypted IDS and
// 2DA texts are decrypted. A name the KEY lacks gives the empty bytes with
// source "(resource not found)" when allowed (settings().allow_missing), else
// prints the missing-resource report (unless settings().quiet_missing) and
// throws Missing. Archive failures pass through.
resource load_resource(game& g, bool search_loose, const std::string& name, const std::string& ext);
// Whether load_resource would find NAME.EXT (loose or in the KEY), without
// reading it or reporting anything: callers that try many names which are
// mostly no resources (the comments of decompiled scripts) skip the failure
// path.
bool resource_exists(const game& g, bool search_loose, const std::string& name,
                     const std::string& ext);

// Replaces entry n of DIALOG.TLK (and of DIALOGF.TLK, when it has entry n).
// Outside the table: prints "SET_STRING n out of range 0 -- N" and throws
// Failure "SET_STRING out of range". The text index is not updated.
void set_string(game& g, std::int64_t n, const tlk::tlk_entry& male, const tlk::tlk_entry& female);

// Rebuilds the text index from the dialog table.
void index_tlk(game& g);

// ---- New strings ----------------------------------------------------------------

struct pending_string {
  tlk::string_pair pair;
  std::int32_t strref = 0;
};

// Appends pending strings (in number order) to the tables: prints "N
// characters added to DIALOG.TLK", rebuilds the index, sets the changed
// flags. A DIALOGF.TLK shorter than DIALOG.TLK is first padded with copies of
// the male entries, so every new female entry has its male entry's number.
void append_strings(game& g, const std::vector<pending_string>& pending);

// The new strings of a run, not yet in the tables, and the next free number.
// The string resolution of compilers and the installer calls `number_of`;
// the driver appends them at the end of the run. The run's string session
// (dialogue/tra) holds them.
class pending_strings {
 public:
  // Starts numbering at `next` (the entry count of the loaded DIALOG.TLK)
  // and forgets every pending string.
  void start(std::int32_t next);
  // The number of `pair`: an existing equal entry of the game's tables (the
  // highest), else an equal pending pair's number, else a new pending number.
  std::int32_t number_of(const game& g, const tlk::string_pair& pair);
  // As number_of, but only among pending pairs (no table lookup).
  std::optional<std::int32_t> pending_number(const tlk::string_pair& pair) const;
  std::int32_t add(const tlk::string_pair& pair);  // a new number, even for an equal pair

  const std::vector<pending_string>& list() const { return list_; }
  std::int32_t next_strref() const { return next_; }
  bool empty() const { return list_.empty(); }
  // Appends every pending string to the game's tables and forgets them.
  void append_to(game& g);

 private:
  static std::string key_of(const tlk::string_pair& pair);
  std::vector<pending_string> list_;
  std::unordered_map<std::string, std::int32_t> by_pair_;
  std::int32_t next_ = 0;
};

// ---- End of a run ------------------------------------------------------------------

// Copies the entries of the TLK file `name` (looked up like a resource,
// loose files first) over the first entries of DIALOG.TLK; marks it changed.
void merge_tlk(game& g, const std::string& name);
// Writes DIALOG.TLK to `path` into `outputs` when it changed.
void write_dialog(const game& g, const std::string& path, commit::batch& outputs);
// Writes DIALOGF.TLK to `path` into `outputs` when the game has one and it
// changed.
void write_dialogf(const game& g, const std::string& path, commit::batch& outputs);
// When `path` exists, checks that it may be written and is a regular file,
// printing what it found. On failure prints the "cannot be written to"
// report and throws (Sys_error, or Failure "PATH is a not a regular file").
void check_tlk_writable(const std::string& path);

}  // namespace tavik::load
