#include "core/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/arch.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/paths.h"

namespace tavik::util {

namespace {

// Second and later files of one backup session whose base name is already
// taken are copied to <backup dir>/<kSameNameDir>/<k>/<base name>, and listed
// as "<k> <path>" in <backup dir>/<kSameNameDir>/<kSameNameList>, so that
// both copies can be restored.
constexpr const char* kSameNameDir = "same-name";
constexpr const char* kSameNameList = "SAME-NAME.LIST";
// Files that existed with zero bytes when first written, one path a line:
// they have no copy, and are restored empty instead of deleted.
constexpr const char* kEmptyList = "EXISTED-EMPTY.LIST";

struct backup_state {
  std::unordered_set<std::string> backed_up_files;
  std::optional<std::string> dir;
  std::FILE* uninstall_list = nullptr;
  // Upper-cased base names listed in this session.
  std::unordered_set<std::string> names_taken;
  int same_name_count = 0;
  std::string same_name_list;
};

backup_state& backups() {
  static backup_state state = [] {
    backup_state s;
    s.backed_up_files.reserve(511);
    return s;
  }();
  return state;
}

// The key of a file: backslashes for slashes, upper case, and without "."
// components or doubled separators, so that ./override/x.itm and
// override\X.ITM are one file and the first write's backup is the one kept.
std::string backup_key(const std::string& path) {
  std::string key = to_upper(arch::slash_to_backslash(path));
  std::string out;
  out.reserve(key.size());
  std::size_t i = 0;
  while (i < key.size()) {
    const auto sep = key.find('\\', i);
    const std::size_t end = sep == std::string::npos ? key.size() : sep;
    const std::string_view part(key.data() + i, end - i);
    const bool keep = part != "." && !(part.empty() && i > 0 && sep != std::string::npos);
    if (keep) {
      out.append(part);
      if (sep != std::string::npos)
        out += '\\';
    }
    i = sep == std::string::npos ? key.size() : sep + 1;
  }
  return out;
}

// What a session directory's two record lists say, read once per run: an
// uninstall asks about every listed file, and opening both lists for each
// one cost more than restoring it.
struct session_records {
  std::unordered_map<std::string, std::string> same_name;  // backup key -> copy number
  std::unordered_set<std::string> existed_empty;           // backup keys
};

// The records read so far, by session directory. Emptied whenever this
// run writes or removes a list, so that what is cached is what is on disk.
std::unordered_map<std::string, session_records>& records_cache() {
  static std::unordered_map<std::string, session_records> cache;
  return cache;
}

// The lines of the list file `list` without their "\n"; none when
// the file cannot be read.
std::vector<std::string> list_lines(const std::string& list) {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(resolve_case(list).c_str(), "rb");
  if (f == nullptr)
    return lines;
  std::string line;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  std::fclose(f);
  if (!line.empty())
    lines.push_back(std::move(line));
  return lines;
}

// The backup is a second name of the old file where the file system
// allows: the installer never changes a file in place but renames a new
// one over it, so the bytes under the backup's name stay the old ones, and
// none is copied. It also leaves the old file alive when it is replaced:
// freeing thousands of files while creating as many made each new file
// slower to create (ext4 without a journal searches past recently freed
// inodes).
void copy_backup(const std::string& path, const std::string& target) {
  if (!link_file(resolve_status(path), target))
    write_file_atomic(target, load_file(path));
  log_or_print("[%s] backed up to [%s]\n", path, target);
}

// Records a second file whose base name this session already listed, and
// returns where its copy goes. It is recorded even when it has no copy, so
// that restoring it never picks up the copy of the first file of that name.
std::string record_same_name(backup_state& s, const std::string& path) {
  const std::string dup_dir = *s.dir + "/" + kSameNameDir;
  make_directory(dup_dir);
  const std::string number = std::to_string(++s.same_name_count);
  s.same_name_list += number + " " + path + "\n";
  records_cache().clear();
  write_file_atomic(dup_dir + "/" + kSameNameList, s.same_name_list);
  return dup_dir + "/" + number;
}

void append_line(const std::string& list, const std::string& line) {
  records_cache().clear();
  std::FILE* f = std::fopen(resolve_case(list).c_str(), "ab");
  if (f == nullptr)
    throw Sys_error(list + ": " + std::strerror(errno));
  const bool ok = std::fputs((line + "\n").c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !ok)
    throw Sys_error(list + ": " + std::strerror(errno));
}

const session_records& records_of(const std::string& session_dir) {
  auto& cache = records_cache();
  if (const auto it = cache.find(session_dir); it != cache.end())
    return it->second;
  session_records r;
  for (const std::string& entry :
       list_lines(session_dir + "/" + kSameNameDir + "/" + kSameNameList)) {
    std::string_view e = entry;
    while (!e.empty() && e.back() == '\r')
      e.remove_suffix(1);
    const auto blank = e.find(' ');
    if (blank != std::string_view::npos)
      r.same_name.emplace(backup_key(std::string(e.substr(blank + 1))),
                          std::string(e.substr(0, blank)));
  }
  for (const std::string& entry : list_lines(session_dir + "/" + kEmptyList))
    if (!entry.empty())
      r.existed_empty.insert(backup_key(entry));
  return cache[session_dir] = std::move(r);
}

void close_uninstall_list(backup_state& s) {
  if (s.uninstall_list != nullptr)
    std::fclose(s.uninstall_list);
  s.uninstall_list = nullptr;
}

}  // namespace

// The copy is made before the path is listed, so that a run killed between
// the two never leaves a listed file without the copy that restores it. A
// file without content gets no copy, and a copy that an earlier session
// left under its name is removed, so that restoring deletes the file.
void backup_if_needed(const std::string& path) {
  backup_state& s = backups();
  if (!s.backed_up_files.insert(backup_key(path)).second)
    return;
  if (s.dir) {
    const bool first_with_name = s.names_taken.insert(to_upper(base_name(path))).second;
    const std::string target_dir = first_with_name ? *s.dir : record_same_name(s, path);
    const std::string target = target_dir + "/" + base_name(path);
    if (file_size(path) > 0) {
      if (!first_with_name)
        make_directory(target_dir);
      copy_backup(path, target);
    } else {
      ::unlink(resolve_case(target).c_str());
      if (file_exists(path))
        append_line(*s.dir + "/" + kEmptyList, path);
    }
  }
  if (s.uninstall_list != nullptr)
    write_channel(s.uninstall_list, path + "\n");
}

std::unique_ptr<out_file> open_for_writing(const std::string& path, bool /*binary*/) {
  backup_if_needed(path);
  path_status target = resolve_status(path);
  // Never through a link: the rename replaces the link itself, and the
  // file it points to, which may be anyone's, keeps its mode.
  if (target.regular && target.size > 0 && (target.mode & S_IWUSR) == 0) {
    // Only the owner's write bit: a read-only game file becomes writable
    // without becoming world-writable or executable.
    if (::chmod(target.path.c_str(), target.mode | S_IWUSR) == 0)
      target.mode |= S_IWUSR;
    else
      log_or_print("WARNING: chmod %s : %s\n", path, std::strerror(errno));
  }
  auto out = std::make_unique<out_file>(target);
  if (backups().uninstall_list != nullptr)
    out->skip_sync();
  return out;
}

void set_backup_dir(const std::string& dir, int number) {
  backup_state& s = backups();
  const std::string session = dir + "/" + std::to_string(number);
  make_directory(session);
  s.dir = session;
  close_uninstall_list(s);
  s.backed_up_files.clear();
  s.names_taken.clear();
  s.same_name_list.clear();
  s.same_name_count = 0;
  // Records of an earlier session here would describe other files.
  forget_backup_records(session);
  const std::string list = session + "/UNINSTALL." + std::to_string(number);
  const std::string real_list = resolve_case(list);
  s.uninstall_list = std::fopen(real_list.c_str(), "wb");
  if (s.uninstall_list != nullptr)
    note_created(real_list);
  if (s.uninstall_list == nullptr)
    log_and_print("WARNING: unable to open [%s]: %s\nWill be unable to UNINSTALL later.\n", list,
                  std::strerror(errno));
}

void set_plain_backup_dir(const std::string& dir) { backups().dir = dir; }

void end_backups() {
  backup_state& s = backups();
  close_uninstall_list(s);
  s.dir.reset();
  // Without a directory and a list nothing more is recorded, so forgetting
  // the files handled so far changes nothing for later writes.
  s.backed_up_files.clear();
  s.names_taken.clear();
  s.same_name_list.clear();
  s.same_name_count = 0;
}

std::optional<std::string> backup_copy_of(const std::string& session_dir, const std::string& path) {
  if (auto copy = backup_copy_status(session_dir, path))
    return copy->path;
  return std::nullopt;
}

std::optional<path_status> backup_copy_status(const std::string& session_dir,
                                              const std::string& path) {
  const session_records& records = records_of(session_dir);
  const auto same = records.same_name.find(backup_key(path));
  const std::string copy =
      same == records.same_name.end()
          ? session_dir + "/" + base_name(path)
          : session_dir + "/" + kSameNameDir + "/" + same->second + "/" + base_name(path);
  path_status status = resolve_status(copy);
  if (status.link && file_size(status.path) > 0)  // a link counts by what it points to
    return status;
  if (status.exists && !status.link && status.size > 0)
    return status;
  return std::nullopt;  // none, or listed without a copy: the file was new
}

bool existed_empty(const std::string& session_dir, const std::string& path) {
  return records_of(session_dir).existed_empty.count(backup_key(path)) != 0;
}

void forget_backup_records(const std::string& session_dir) {
  records_cache().clear();
  const std::string dup_dir = session_dir + "/" + kSameNameDir;
  ::unlink(resolve_case(dup_dir + "/" + kSameNameList).c_str());
  ::unlink(resolve_case(session_dir + "/" + kEmptyList).c_str());
}

}  // namespace tavik::util
