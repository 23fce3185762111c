// File access: names resolved whatever the case of their letters (a cached
// listing per directory), whole-file reads and mappings with the program's
// size checks and messages, directories, and the atomic writer (out_file)
// through which every file that holds user data is replaced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace tavik::util {

inline constexpr std::int64_t kMaxFileSize = 16777211;

// The path of the existing file or directory whose name differs from `path`
// only in the case of its letters (game folders copied from Windows), or
// `path` itself when it exists as written or nothing matches. Directory
// listings are cached and revalidated by their modification time.
std::string resolve_case(const std::string& path);
// What one look at a path (lstat, not following a link) found.
struct path_status {
  std::string path;     // as resolve_case gives it
  bool exists = false;  // a file, directory or link of that name
  bool regular = false;
  bool link = false;
  std::uint32_t mode = 0;  // permission bits, when it exists
  std::int64_t size = 0;
  std::uint64_t device = 0;  // with `inode`, which file it is
  std::uint64_t inode = 0;
};
// resolve_case and what is there under the name it gives, in one look.
path_status resolve_status(const std::string& path);
// Forgets every cached listing: after a command that may have changed any
// directory (the cache follows only this process's own changes cheaply).
void forget_listings();
// Tells resolve_case's cache that this program created `path` (as resolved),
// so that the next lookup in its directory need not list it again.
void note_created(const std::string& path);
// False only when the directory `dir` surely holds no entry named `name` in
// any case of its letters, by its cached listing (made on first use): a miss
// costs no look at `name` itself. True when `name` is more than one path
// component or `dir` cannot be listed.
bool may_hold(const std::string& dir, const std::string& name);
// While one lives, cached listings are used without the stat that checks
// each against its directory's time, and a lookup of a name that the
// listing lacks makes no system call. For a stretch of work in which no
// other process is expected to change the directories read (extracting
// resources): what another process adds meanwhile may go unseen until the
// last guard ends. This process's own changes still reach the cache.
class steady_listings {
 public:
  steady_listings();
  ~steady_listings();
  // One count per guard: copies would end the steady stretch twice.
  steady_listings(const steady_listings&) = delete;
  steady_listings& operator=(const steady_listings&) = delete;
};

// The whole file, in binary. Prints the messages of a 0-byte, negative or too
// big file; any failure is reported as "ERROR: error loading [%s]" and passed on.
// A directory, FIFO or device is refused (Failure "[path] is a FIFO, not a
// regular file") and never opened, so that it cannot block the run.
std::string load_file(const std::string& path);
// A whole file mapped read-only into memory; unmapped when the last owner
// goes. The bytes stay those of the file that was opened even when the name
// is later replaced (atomic writes rename a new file over it).
class mapped_file {
 public:
  mapped_file(void* data, std::size_t size) : data_(data), size_(size) {}
  ~mapped_file();
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_;
  std::size_t size_;
};
// load_file without the copy: the same messages and checks, for large files
// read in place (string tables).
std::shared_ptr<const mapped_file> map_file(const std::string& path);
// The whole file as the parsers read their sources: no messages and no size
// limit; throws Sys_error when the file cannot be opened or read.
std::string read_source_file(const std::string& path);
// A read-only descriptor of `real` (the path `path` as resolve_case gives
// it), opened without blocking: throws Failure "[path] is a FIFO, not a
// regular file" (or a directory, a device) and Sys_error when it cannot be
// opened. The caller closes it.
int open_regular(const std::string& path, const std::string& real);
// Fills `count` bytes from descriptor `fd`; throws Failure on a short read.
void read_exactly(int fd, char* buffer, std::size_t count, const std::string& path);
// Size in bytes; 0 when the file cannot be examined. A file exists when > 0.
std::int64_t file_size(const std::string& path);
bool is_directory(const std::string& path);
// Names in a directory (without "." and ".."), sorted; throws Sys_error.
std::vector<std::string> list_directory(const std::string& path);
// Creates a directory (mode 0777 less umask); true when it was created.
bool make_directory(const std::string& path);
// Writes bytes to a file atomically, without any backup; throws Sys_error.
// Without `sync` the caller syncs later (sync_files) before relying on it.
void write_file_atomic(const std::string& path, std::string_view bytes, bool sync = true);
// Replaces `path` atomically with the bytes of the file `from` (as
// resolve_status examined it), which stays as it is: where the file system
// allows, `path` becomes a second name of the same file (a hard link),
// else a copy. `path` keeps its mode when it exists, else gets 0666 less
// umask. Not synced: the caller syncs (sync_files). Throws Sys_error.
void replace_with_copy(const path_status& from, const std::string& path);
// replace_with_copy in three steps, for restoring many files on a few
// threads at once: `prepare_copy_over` examines the target and clears its
// directory of leftover temporary files, `link_over` makes only system
// calls on the names it is given (safe on any thread, and for many
// different targets at once), and `settle_copy_over` tells the listing
// cache what changed and finishes what no link could do. The first and
// the last consult the caches that only one thread may touch: the caller's.
struct copy_over {
  std::string path;  // as the caller named it, for messages
  path_status from;
  path_status target;
  std::uint32_t mode = 0;  // what the restored file gets
};
struct link_outcome {
  enum class kind { linked, unchanged, no_link, failed } what = kind::no_link;
  int error = 0;  // errno of `failed`
};
// `target` is what resolve_status(path) gave.
copy_over prepare_copy_over(const path_status& from, const std::string& path,
                            const path_status& target);
// The link beside the target and the rename over it. Touches no cache.
link_outcome link_over(const copy_over& c);
// Throws Sys_error when `outcome` failed; copies the bytes when no link
// could be made (not synced: the caller syncs).
void settle_copy_over(const copy_over& c, const link_outcome& outcome);
// Tells resolve_case's cache that this program removed `path` (as resolved)
// itself, by a call that did not go through remove_file.
void note_removed(const std::string& path);
// Gives the regular file `from` (as resolve_status examined it) the new
// name `to` beside its others (a hard link): no byte is copied, and the
// bytes stay those of the file even when its first name is later replaced
// (atomic writes rename a new file over it). False, with nothing changed,
// when no link can be made (`from` is not a regular file, `to` exists, or
// the file system refuses: another one, or one without links); the caller
// copies instead. Not synced: the caller syncs (sync_files).
bool link_file(const path_status& from, const std::string& to);
// Makes every file written so far durable.
void sync_files();
// Whether a file of that name exists, even an empty one.
bool file_exists(const std::string& path);
// Deletes a file; throws Sys_error ("path: reason") when it cannot.
void remove_file(const std::string& path);
// Deletes the temporary files that an out_file of one of `paths` leaves
// behind when the process is killed before `close`.
void remove_temporaries_of(const std::vector<std::string>& paths);
// Used by tests: with `on` false, new files are written as named temporary
// files and renamed, as on file systems without unnamed files.
void use_unnamed_temporaries(bool on);
// Used by tests: at most `n` finished unnamed files wait open for their
// publish (-1: half the descriptor limit, the default); later ones are
// named when finished.
void limit_waiting_unnamed(int n);

// An output file that replaces its target atomically: bytes go to a temporary
// file beside the target, and `close` renames it over the target. A new
// file is written unnamed where the file system allows (O_TMPFILE) and
// linked to its name by `close`. Destroying
// it without `close` (for instance while a failure unwinds) removes the
// temporary file and leaves the target as it was.
class out_file {
 public:
  // Opens `path` for writing through a temporary file; throws Sys_error.
  explicit out_file(const std::string& path);
  // The same for a path that resolve_status has already examined.
  explicit out_file(const path_status& target);
  ~out_file();
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;

  // The descriptor of the temporary file; -1 once closed.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }
  // Throws Sys_error naming the target ("path: No space left on device").
  void write(std::string_view bytes);
  template <typename... Args>
  void printf(std::string_view fmt_text, const Args&... args) {
    write(format(fmt_text, args...));
  }
  // Syncs and renames over the target; throws Sys_error. After
  // hold_rename, stops before the rename: `publish` does it.
  void close();
  // Makes close keep the finished temporary file for a later `publish`
  // (the outputs of one run are renamed together, commit::batch).
  void hold_rename() { held_ = true; }
  // Skips the sync of `close` for a file whose old bytes are safe elsewhere
  // (a backup copy); the caller syncs once when a whole set is written.
  void skip_sync() { replaces_ = false; }
  // Syncs and closes the temporary file, if still open; throws Sys_error
  // (and removes the temporary file) when its bytes did not all reach the
  // disk. A new file whose rename waits may stay open, unnamed, until
  // `publish` (a limited number of them at a time).
  void finish();
  // Puts the finished temporary file in place: renames it over the target,
  // or links an unnamed one to the target's name when that is still free.
  // Throws Sys_error. REQUIRES: finish (or close) succeeded.
  void publish();

 private:
  // Links the complete unnamed file to the target's name; false when that
  // cannot be done (the target appeared meanwhile).
  bool link_into_place();
  // Links a finished, still open unnamed file (`waiting_`) to the target's
  // name and closes it; when the name is taken, names it as a temporary
  // file for publish to rename. Throws Sys_error.
  void publish_unnamed();

  std::string path_;
  std::string temp_path_;  // empty once renamed or removed
  int fd_ = -1;
  bool replaces_ = false;  // the target existed when the file was opened
  bool held_ = false;
  bool unnamed_ = false;  // fd_ has no name yet (O_TMPFILE): linked when complete
  bool waiting_ = false;  // finished, unnamed and open: publish links it
};

}  // namespace tavik::util
