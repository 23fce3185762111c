#include "core/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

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

void copy_backup(const std::string& path, const std::string& target) {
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
  write_file_atomic(dup_dir + "/" + kSameNameList, s.same_name_list);
  return dup_dir + "/" + number;
}

void append_line(const std::string& list, const std::string& line) {
  std::FILE* f = std::fopen(resolve_case(list).c_str(), "ab");
  if (f == nullptr)
    throw Sys_error(list + ": " + std::strerror(errno));
  const bool ok = std::fputs((line + "\n").c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !ok)
    throw Sys_error(list + ": " + std::strerror(errno));
}

// Whether the list file `list` holds a line naming the same file as `path`.
bool listed_in(const std::string& list, const std::string& path) {
  std::FILE* f = std::fopen(resolve_case(list).c_str(), "rb");
  if (f == nullptr)
    return false;
  const std::string key = backup_key(path);
  std::string line;
  bool found = false;
  for (int c = std::fgetc(f); !found && c != EOF; c = std::fgetc(f)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    found = backup_key(line) == key;
    line.clear();
  }
  std::fclose(f);
  return found || (!line.empty() && backup_key(line) == key);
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
  std::string real = resolve_case(path);
  struct stat st;
  // Never through a link: the rename replaces the link itself, and the
  // file it points to, which may be anyone's, keeps its mode.
  if (::lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Only the owner's write bit: a read-only game file becomes writable
    // without becoming world-writable or executable.
    if (::chmod(real.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
      log_or_print("WARNING: chmod %s : %s\n", path, std::strerror(errno));
  }
  auto out = std::make_unique<out_file>(std::move(real), out_file::resolved{});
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
  s.uninstall_list = std::fopen(resolve_case(list).c_str(), "wb");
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
  const std::string dup_dir = session_dir + "/" + kSameNameDir;
  const std::string list_path = resolve_case(dup_dir + "/" + kSameNameList);
  if (std::FILE* f = std::fopen(list_path.c_str(), "rb")) {
    const std::string key = backup_key(path);
    char line[8192];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      std::string_view entry(line);
      while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
        entry.remove_suffix(1);
      const auto blank = entry.find(' ');
      if (blank != std::string_view::npos &&
          backup_key(std::string(entry.substr(blank + 1))) == key) {
        std::fclose(f);
        std::string copy =
            dup_dir + "/" + std::string(entry.substr(0, blank)) + "/" + base_name(path);
        if (file_size(copy) > 0)
          return copy;
        return std::nullopt;  // listed without a copy: the file was new
      }
    }
    std::fclose(f);
  }
  const std::string plain = session_dir + "/" + base_name(path);
  if (file_size(plain) > 0)
    return plain;
  return std::nullopt;
}

bool existed_empty(const std::string& session_dir, const std::string& path) {
  return listed_in(session_dir + "/" + kEmptyList, path);
}

void forget_backup_records(const std::string& session_dir) {
  const std::string dup_dir = session_dir + "/" + kSameNameDir;
  ::unlink(resolve_case(dup_dir + "/" + kSameNameList).c_str());
  ::unlink(resolve_case(session_dir + "/" + kEmptyList).c_str());
}

}  // namespace tavik::util
