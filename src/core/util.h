// Core services shared by every unit: the failure types, the three output
// operations (screen and log), little-endian byte helpers, path helpers,
// whole-file reads, and backed-up, atomic writes with the uninstall lists.
#pragma once

#include <fmt/printf.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

// Base of every failure the program raises. `what()` is the message; `text()`
// is how the failure is shown to the user: its kind followed by its arguments.
struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
  virtual std::string text() const = 0;
};

// A failure with a message M; shown as Failure("M") with escapes.
struct Failure : error {
  using error::error;
  std::string text() const override;
};

// A missing item; shown as Not_found.
struct Not_found : error {
  Not_found() : error("Not_found") {}
  std::string text() const override { return "Not_found"; }
};

// An operating-system failure (open, read, rename...); shown as
// Sys_error("path: reason").
struct Sys_error : error {
  using error::error;
  std::string text() const override;
};

// The text of any exception as the driver and the file steps report it.
std::string failure_text(const std::exception& e);

// `s` quoted the way failure texts show their arguments: backslash escapes for
// quote, backslash, \n, \t, \r, \b and \ddd (decimal) for other unprintable bytes.
std::string escaped(std::string_view s);

}  // namespace tavik

namespace tavik::util {

// ---- Output -----------------------------------------------------------------

// Writes `text` to the file and flushes it; throws Sys_error on a write error.
void write_channel(std::FILE* channel, std::string_view text);

// Formats printf-style with fmt's printf family; %s of a std::string writes
// every byte, NUL included.
template <typename... Args>
std::string format(std::string_view fmt_text, const Args&... args) {
  return fmt::sprintf(fmt_text, args...);
}

void log_and_print_text(std::string_view text);
void log_or_print_text(std::string_view text);
void log_only_text(std::string_view text);

// Screen (standard output), then the log when one is open; flushes both.
template <typename... Args>
void log_and_print(std::string_view fmt_text, const Args&... args) {
  log_and_print_text(format(fmt_text, args...));
}
// The log when one is open, otherwise the screen.
template <typename... Args>
void log_or_print(std::string_view fmt_text, const Args&... args) {
  log_or_print_text(format(fmt_text, args...));
}
// The log only; nothing when no log is open.
template <typename... Args>
void log_only(std::string_view fmt_text, const Args&... args) {
  log_only_text(format(fmt_text, args...));
}
// printf-style write to any channel (the text output channel, a D file...).
template <typename... Args>
void channel_printf(std::FILE* channel, std::string_view fmt_text, const Args&... args) {
  write_channel(channel, format(fmt_text, args...));
}

// Opens the log (created or truncated) and writes its header with the version
// and `args` (argument 0 first). On failure prints a warning and keeps the old
// log state. The previous log, if any, stays open but receives nothing more.
void set_log_file(const std::string& name, const std::vector<std::string>& args);
// The open log, or nullptr.
std::FILE* log_channel();
const std::string& log_file_name();
// Closes the log; from here on no log is open.
void close_log();

inline constexpr const char* kVersion = "105";
inline constexpr const char* kVersionLabel = "multi-compile";

// ---- Bytes (little-endian; every read checks its range and throws Failure) ---

std::int32_t read_le32(std::string_view bytes, std::size_t offset);
int read_le16(std::string_view bytes, std::size_t offset);
int read_byte(std::string_view bytes, std::size_t offset);
std::string le32_bytes(std::int32_t value);
std::string le16_bytes(int value);
// Exactly n bytes: the first n of `text`, NUL-padded when shorter.
std::string pad_to_size(std::string_view text, std::size_t n);
// The n bytes at `offset`, cut before the first NUL.
std::string fixed_string_at(std::string_view bytes, std::size_t offset, std::size_t n);
// Throws Failure unless `count` rows of `row_size` bytes from `offset` lie in
// `bytes`. Values come from files: any of them may be negative or huge.
void require_table(std::string_view bytes, std::int64_t offset, std::int64_t count,
                   std::int64_t row_size, std::string_view what);

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// Case-insensitive (ASCII) equality and search.
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view haystack, std::string_view needle);

// ---- Paths ("/", "\" and ":" all separate) ------------------------------------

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

// ---- File access --------------------------------------------------------------

inline constexpr std::int64_t kMaxFileSize = 16777211;

// The path of the existing file or directory whose name differs from `path`
// only in the case of its letters (game folders copied from Windows), or
// `path` itself when it exists as written or nothing matches. Directory
// listings are cached and revalidated by their modification time.
std::string resolve_case(const std::string& path);
// Tells resolve_case's cache that this program created `path` (as resolved),
// so that the next lookup in its directory need not list it again.
void note_created(const std::string& path);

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
void write_file_atomic(const std::string& path, std::string_view bytes);
// Whether a file of that name exists, even an empty one.
bool file_exists(const std::string& path);
// Deletes a file; throws Sys_error ("path: reason") when it cannot.
void remove_file(const std::string& path);
// Deletes the temporary files that an out_file of one of `paths` leaves
// behind when the process is killed before `close`.
void remove_temporaries_of(const std::vector<std::string>& paths);

// An output file that replaces its target atomically: bytes go to a temporary
// file beside the target, and `close` renames it over the target. Destroying
// it without `close` (for instance while a failure unwinds) removes the
// temporary file and leaves the target as it was.
class out_file {
 public:
  // Opens `path` for writing through a temporary file; throws Sys_error.
  explicit out_file(const std::string& path);
  // The same for a path that resolve_case has already given.
  struct resolved {};
  out_file(std::string resolved_path, resolved);
  ~out_file();
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;

  std::FILE* channel() const { return file_; }
  const std::string& path() const { return path_; }
  // Throws Sys_error naming the target ("path: No space left on device").
  void write(std::string_view bytes);
  template <typename... Args>
  void printf(std::string_view fmt_text, const Args&... args) {
    write(format(fmt_text, args...));
  }
  // Flushes, syncs and renames over the target; throws Sys_error. After
  // hold_rename, stops before the rename: `publish` does it.
  void close();
  // Makes close keep the finished temporary file for a later `publish`
  // (the outputs of one run are renamed together, commit::batch).
  void hold_rename() { held_ = true; }
  // Flushes, syncs and closes the temporary file, if still open; throws
  // Sys_error (and removes the temporary file) when its bytes did not all
  // reach the disk.
  void finish();
  // Renames the finished temporary file over the target; throws Sys_error.
  // REQUIRES: finish (or close) succeeded.
  void publish();

 private:
  std::string path_;
  std::string temp_path_;  // empty once renamed or removed
  std::FILE* file_ = nullptr;
  bool replaces_ = false;           // the target existed when the file was opened
  bool held_ = false;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer, larger than stdio's own
};

// ---- Backups ------------------------------------------------------------------

// Backs the file up into the current backup directory (once per backup
// session) and lists it in the current uninstall list.
void backup_if_needed(const std::string& path);
// `backup_if_needed`, make an existing file writable, then open it for an
// atomic replace. `binary` is accepted for the text/binary distinction, which
// is the same on POSIX hosts.
std::unique_ptr<out_file> open_for_writing(const std::string& path, bool binary);
// Starts backup session `number` in `dir`: creates dir/number, opens its
// UNINSTALL.number list and forgets which files were backed up.
void set_backup_dir(const std::string& dir, int number);
// `--backup`: sets the backup directory only.
void set_plain_backup_dir(const std::string& dir);
// End of a run: closes the uninstall list and forgets the backup directory
// and the files handled so far.
void end_backups();
// The backup copy of `path` (as listed in an uninstall list) inside the
// session directory `session_dir`, or nullopt when none was made.
std::optional<std::string> backup_copy_of(const std::string& session_dir, const std::string& path);
// True when `path` existed with zero bytes when the session first wrote it
// (it has no backup copy but must come back empty rather than be deleted).
bool existed_empty(const std::string& session_dir, const std::string& path);
// Removes the session's own records (same-name copies, empty files) once
// its files are restored.
void forget_backup_records(const std::string& session_dir);

}  // namespace tavik::util
