// Backups of the files an install changes: the first write of a file in a
// backup session copies it into the session's directory and lists it in the
// session's UNINSTALL list, so that an uninstall can put it back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/files.h"

namespace tavik::util {

// Backs the file up into the current backup directory (once per backup
// session) and lists it in the current uninstall list.
void backup_if_needed(const std::string& path);
// `backup_if_needed`, make an existing file writable, then open it for an
// atomic replace. Inside a backup session with an uninstall list the old
// bytes are in the backup copy, so the replace is not synced one file at a
// time: the installer syncs once when the component is complete. `binary` is accepted for the
// text/binary distinction, which is the same on POSIX hosts.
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
// backup_copy_of with what was found under the copy's name.
std::optional<path_status> backup_copy_status(const std::string& session_dir,
                                              const std::string& path);
// True when `path` existed with zero bytes when the session first wrote it
// (it has no backup copy but must come back empty rather than be deleted).
bool existed_empty(const std::string& session_dir, const std::string& path);
// Removes the session's own records (same-name copies, empty files) once
// its files are restored.
void forget_backup_records(const std::string& session_dir);

}  // namespace tavik::util
