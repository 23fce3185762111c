#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/paths.h"
#include "core/stats.h"

namespace tavik::util {

// ---- Case-tolerant lookup -------------------------------------------------------

namespace {

struct dir_listing {
  struct timespec mtime {};
  std::unordered_map<std::string, std::string> by_upper;  // first name in sorted order wins
};

std::unordered_map<std::string, dir_listing> g_dir_cache;

// One cache entry per directory however it is spelled: "./override/" (the
// loader's search path) and "override/" (a mod's writes) are one listing,
// so the writes that keep it current also serve the loader's lookups.
std::string cache_key(std::string_view dir) {
  while (dir.size() >= 2 && dir.substr(0, 2) == "./")
    dir.remove_prefix(2);
  if (dir.empty() || dir == ".")
    return ".";
  std::string key(dir);
  if (key.back() != '/')
    key += '/';
  return key;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entries of `dir` keyed by their upper-cased names, or nullptr when
// `dir` cannot be listed.
const dir_listing* listing_of(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  const std::string key = cache_key(dir);
  auto it = g_dir_cache.find(key);
  if (it != g_dir_cache.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr)
    return nullptr;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  dir_listing listing;
  listing.mtime = st.st_mtim;
  for (auto& n : names)
    listing.by_upper.emplace(to_upper(n), n);
  return &(g_dir_cache[key] = std::move(listing));
}

// The key of the listing that `resolve_case` consults for the last
// component of a resolved path: its directory part with the "/", or ".".
std::string listing_key(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool listing_is_current(const std::string& dir) {
  const auto it = g_dir_cache.find(cache_key(dir));
  struct stat st;
  return it != g_dir_cache.end() && ::stat(dir.c_str(), &st) == 0 &&
         it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
         it->second.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The process changes a directory itself (a temporary file created or
// removed, a file renamed into place): when the cached listing was current
// just before, it stays current, with `created` added. Without this, every
// file written into one directory (two changes each, the temporary file and
// the rename) would make the next lookup list the whole directory again:
// writing thousands of files into one directory took quadratic time.
// Returns what `change` returned.
template <typename F>
auto own_change(const std::string& path, const std::string& created, F change) {
  const std::string dir = listing_key(path);
  const bool current = listing_is_current(dir);
  const auto result = change();
  struct stat st;
  const auto it = g_dir_cache.find(cache_key(dir));
  if (current && it != g_dir_cache.end() && ::stat(dir.c_str(), &st) == 0) {
    it->second.mtime = st.st_mtim;
    if (!created.empty())
      it->second.by_upper.emplace(to_upper(created), created);
  }
  return result;
}

}  // namespace

std::string resolve_missing(const std::string& path);

void note_created(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const auto it = g_dir_cache.find(cache_key(dir));
  if (it == g_dir_cache.end())
    return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    g_dir_cache.erase(it);
    return;
  }
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  it->second.by_upper.emplace(to_upper(name), name);
  it->second.mtime = st.st_mtim;
}

std::string resolve_case(const std::string& path) {
  if (path.empty() || exists(path))
    return path;
  return resolve_missing(path);
}

std::string resolve_missing(const std::string& path) {
  // Usually only the last component is missing as written (a new output
  // file, a resource not in override): one listing, no walk.
  const auto slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!last.empty() && last != "." && last != "..") {
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (const dir_listing* listing = listing_of(parent.empty() ? "." : parent)) {
      const auto hit = listing->by_upper.find(to_upper(last));
      return hit == listing->by_upper.end() ? path : parent + hit->second;
    }
  }
  // Walk the components, keeping each that exists and replacing each that
  // exists only with other letter cases. The first one that exists in no case
  // ends the walk: the rest is kept as written.
  std::string done = path[0] == '/' ? "/" : "";
  std::size_t pos = done.size();
  while (pos <= path.size()) {
    auto next = path.find('/', pos);
    if (next == std::string::npos)
      next = path.size();
    const std::string part = path.substr(pos, next - pos);
    std::string candidate = done + part;
    if (!part.empty() && part != "." && part != ".." && !exists(candidate)) {
      const dir_listing* listing = listing_of(done.empty() ? "." : done);
      std::unordered_map<std::string, std::string>::const_iterator hit;
      if (listing != nullptr)
        hit = listing->by_upper.find(to_upper(part));
      if (listing == nullptr || hit == listing->by_upper.end())
        return done + path.substr(pos);  // a new name: created as written
      candidate = done + hit->second;
    }
    done = std::move(candidate);
    if (next == path.size())
      break;
    done += '/';
    pos = next + 1;
  }
  return done;
}

// ---- File access --------------------------------------------------------------

std::int64_t file_size(const std::string& path) {
  struct stat st;
  if (!path.empty() && ::stat(path.c_str(), &st) == 0)
    return static_cast<std::int64_t>(st.st_size);
  // Not there as written: another spelling, if any (a lookup that finds
  // nothing returns `path` and costs no further call).
  const std::string real = path.empty() ? path : resolve_missing(path);
  if (real == path || ::stat(real.c_str(), &st) != 0)
    return 0;
  return static_cast<std::int64_t>(st.st_size);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(resolve_case(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> list_directory(const std::string& path) {
  const std::string real = resolve_case(path);
  DIR* d = ::opendir(real.c_str());
  if (d == nullptr)
    throw_errno(path);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..")
      names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool make_directory(const std::string& path) {
  return ::mkdir(resolve_case(path).c_str(), 0777) == 0;
}

void read_exactly(int fd, char* buffer, std::size_t count, const std::string& path) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw_errno(path);
    if (n == 0)
      throw Failure(format("read %d of %d bytes from [%s]", static_cast<std::int64_t>(done),
                           static_cast<std::int64_t>(count), path));
    done += static_cast<std::size_t>(n);
  }
}

std::string read_source_file(const std::string& path) {
  const std::string real = resolve_case(path);
  const int fd = ::open(real.c_str(), O_RDONLY);
  if (fd < 0)
    throw_errno(path);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throw_errno(path);
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a file";
}

void require_regular(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode))
    throw Failure("[" + path + "] is " + kind_of(st.st_mode) + ", not a regular file");
}

}  // namespace

int open_regular(const std::string& path, const std::string& real) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw_errno(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    throw_errno(path);
  }
  try {
    require_regular(path, st);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

namespace {

// Checks a file about to be read whole: prints the messages of a 0-byte,
// negative or too big file. Returns the size.
std::int64_t checked_size(const std::string& path, const std::string& real) {
  struct stat st;
  if (::stat(real.c_str(), &st) != 0)
    throw_errno(path);
  require_regular(path, st);
  const auto size = static_cast<std::int64_t>(st.st_size);
  if (size == 0)
    log_and_print("WARNING: [%s] is a 0 byte file\n", path);
  if (size < 0) {
    log_and_print("ERROR: [%s] has reported size %d\n", path, size);
    throw Failure("error loading " + path);
  }
  if (size > kMaxFileSize) {
    log_and_print("ERROR: [%s] has size %d: TOO BIG FOR TAVIK (max %d)\n", path, size,
                  kMaxFileSize);
    throw Failure("error loading " + path);
  }
  return size;
}

std::string load_file_untimed(const std::string& path) {
  const std::string real = resolve_case(path);
  const std::int64_t size = checked_size(path, real);
  const int fd = open_regular(path, real);
  std::string buffer(static_cast<std::size_t>(size), '\0');
  try {
    read_exactly(fd, buffer.data(), buffer.size(), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  log_only("[%s] loaded, %d bytes\n", path, size);
  return buffer;
}

std::shared_ptr<const mapped_file> map_file_untimed(const std::string& path) {
  const std::string real = resolve_case(path);
  std::int64_t size = checked_size(path, real);
  const int fd = open_regular(path, real);
  struct stat st;
  if (::fstat(fd, &st) == 0)
    size = std::min<std::int64_t>(size, st.st_size);  // the file we opened, not the name
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      ::close(fd);
      throw_errno(path);
    }
  }
  ::close(fd);
  log_only("[%s] loaded, %d bytes\n", path, size);
  return std::make_shared<const mapped_file>(data, static_cast<std::size_t>(size));
}

}  // namespace

mapped_file::~mapped_file() {
  if (data_ != nullptr)
    ::munmap(data_, size_);
}

std::shared_ptr<const mapped_file> map_file(const std::string& path) {
  return stats::stats_time("loading files", [&] {
    try {
      return map_file_untimed(path);
    } catch (...) {
      log_and_print("ERROR: error loading [%s]\n", path);
      throw;
    }
  });
}

std::string load_file(const std::string& path) {
  return stats::stats_time("loading files", [&] {
    try {
      return load_file_untimed(path);
    } catch (...) {
      log_and_print("ERROR: error loading [%s]\n", path);
      throw;
    }
  });
}

// ---- Atomic output files --------------------------------------------------------

out_file::out_file(const std::string& path) : out_file(resolve_case(path), resolved{}) {}

namespace {

// A temporary file name of out_file: "." NAME ".tavik-" and six characters.
bool is_leftover_temporary(std::string_view name) {
  constexpr std::string_view kMark = ".tavik-";
  if (name.size() < 2 + kMark.size() + 6 || name[0] != '.')
    return false;
  return name.substr(name.size() - 6 - kMark.size(), kMark.size()) == kMark;
}

// The temporary files that an interrupted run (killed, or the machine
// stopped) left in `dir` are removed before this run writes its first file
// there. Once per directory and process: the temporary files of this run
// come later. Two runs writing into one directory at the same moment are
// not supported (the second would remove the first one's temporary files).
void remove_leftover_temporaries(const std::string& dir) {
  static std::unordered_set<std::string> cleaned;
  if (!cleaned.insert(dir).second)
    return;
  const std::string where = dir.empty() ? "." : dir;
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr)
    return;
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(d))
    if (is_leftover_temporary(e->d_name))
      leftovers.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : leftovers) {
    const std::string path = dir + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        own_change(path, "", [&] { return ::unlink(path.c_str()); }) == 0)
      log_or_print("[%s] removed: left over from an interrupted write\n", path);
  }
}

}  // namespace

out_file::out_file(std::string resolved_path, resolved) : path_(std::move(resolved_path)) {
  const std::string dir =
      path_.find('/') == std::string::npos ? std::string() : path_.substr(0, path_.rfind('/') + 1);
  remove_leftover_temporaries(dir);
  std::string name = dir + "." + path_.substr(dir.size()) + ".tavik-XXXXXX";
  const int fd = own_change(path_, "", [&] { return ::mkstemp(name.data()); });
  if (fd < 0)
    throw_errno(path_);
  // mkstemp creates mode 0600; give the new file the usual mode (0666 less
  // umask), or the old file's mode when it replaces one.
  struct stat st;
  mode_t mode = 0;
  // A link's target is not what is replaced: its mode is not copied.
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    mode = st.st_mode & 07777;
    replaces_ = true;
  } else {
    static const mode_t mask = [] {
      const mode_t m = ::umask(0);
      ::umask(m);
      return m;
    }();
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(name.c_str());
    throw_errno(path_);
  }
  // Each write is flushed, so a larger buffer turns a whole dialogue or
  // table written at once into one system call instead of several (setvbuf
  // without a buffer of ours would keep glibc's own 4 KB one).
  constexpr std::size_t kBufferSize = 1 << 16;
  buffer_.reset(new char[kBufferSize]);  // not zeroed: stdio fills it
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  temp_path_ = std::move(name);
}

out_file::~out_file() {
  if (file_ != nullptr)
    std::fclose(file_);
  if (!temp_path_.empty())
    own_change(path_, "", [&] { return ::unlink(temp_path_.c_str()); });
}

void out_file::finish() {
  if (file_ == nullptr)
    return;
  std::FILE* f = file_;
  file_ = nullptr;
  // Replacing a file needs its new bytes on disk before the rename, or a
  // crash could leave an empty file where the old one was. A new file puts
  // no old data at risk and is not synced (extracting thousands of files
  // would otherwise wait for the disk thousands of times).
  const bool ok = std::fflush(f) == 0 && (!replaces_ || ::fsync(::fileno(f)) == 0);
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    errno = ok ? errno : saved;
    const std::string reason = std::strerror(errno);
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    throw Sys_error(path_ + ": " + reason);
  }
}

void out_file::publish() {
  if (temp_path_.empty())
    return;
  const std::string temp = std::move(temp_path_);
  temp_path_.clear();
  if (own_change(path_, base_name(path_), [&] { return ::rename(temp.c_str(), path_.c_str()); }) !=
      0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    throw Sys_error(path_ + ": " + reason);
  }
}

void out_file::write(std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw_errno(path_);
  if (std::fflush(file_) != 0)
    throw_errno(path_);
}

void out_file::close() {
  finish();
  if (!held_)
    publish();
}

void write_file_atomic(const std::string& path, std::string_view bytes, bool sync) {
  out_file out(path);
  if (!sync)
    out.skip_sync();
  out.write(bytes);
  out.close();
}

void sync_files() {
  // The file system of the current directory (the game) only, not every
  // mounted one.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::syncfs(fd) != 0)
    ::sync();
  if (fd >= 0)
    ::close(fd);
}

bool file_exists(const std::string& path) { return exists(resolve_case(path)); }

void remove_file(const std::string& path) {
  const std::string real = resolve_case(path);
  if (own_change(real, "", [&] { return ::unlink(real.c_str()); }) != 0)
    throw Sys_error(path + ": " + std::strerror(errno));
}

void remove_temporaries_of(const std::vector<std::string>& paths) {
  // out_file names its temporary file "." + base name + ".tavik-XXXXXX".
  std::map<std::string, std::unordered_set<std::string>> prefixes;  // directory -> prefixes
  for (const std::string& path : paths) {
    const std::string real = resolve_case(path);
    const auto slash = real.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : real.substr(0, slash);
    prefixes[dir].insert("." + real.substr(slash + 1) + ".tavik-");
  }
  for (const auto& [dir, wanted] : prefixes) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
      continue;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      const auto tag = name.rfind(".tavik-");
      if (tag != std::string::npos && name.size() == tag + 13 &&
          wanted.count(name.substr(0, tag + 7)) != 0)
        stale.push_back(dir + "/" + name);
    }
    ::closedir(d);
    for (const std::string& name : stale)
      ::unlink(name.c_str());
  }
}

}  // namespace tavik::util
