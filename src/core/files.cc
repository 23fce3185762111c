#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>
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
  // Which directory was listed, however it was spelled.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The steady stretch (g_steady_stretch) in which it was last checked.
  std::uint64_t checked_in = 0;
  // The process changed the directory since `mtime` was read, and told the
  // listing what it changed: the next check takes the new time as its own.
  bool own_change_pending = false;
  std::unordered_map<std::string, std::string> by_upper;  // first name in sorted order wins
  // Listed within kRacyWindowNs of the directory's last change: a change
  // right after the listing may have left that time as it was, so no check
  // takes it as current; the next one lists the directory again.
  bool racy = false;
};

// Longer than the ticks of the clock that file systems stamp changes with.
constexpr std::int64_t kRacyWindowNs = 20'000'000;

bool changed_just_now(const struct timespec& mtime) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec) * 1'000'000'000 +
                           (now.tv_nsec - mtime.tv_nsec);
  return age < kRacyWindowNs;
}

std::unordered_map<std::string, dir_listing> g_dir_cache;
// The number of steady_listings alive: while above 0, a cached listing is
// checked once, in the first lookup of the stretch, and then used as it is.
int g_steady = 0;
std::uint64_t g_steady_stretch = 0;  // counts the stretches begun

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

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The entries of `dir` keyed by their upper-cased names, or nullptr when
// `dir` cannot be listed. One stat checks a cached listing: a directory
// whose time moved is listed again, unless only this process moved it.
// Under steady_listings, a listing already checked in the stretch is used as
// it is.
const dir_listing* listing_of(const std::string& dir) {
  const std::string key = cache_key(dir);
  auto it = g_dir_cache.find(key);
  if (g_steady > 0 && it != g_dir_cache.end() && it->second.checked_in == g_steady_stretch)
    return &it->second;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  // The same directory: a program that changes its working directory finds
  // another "override/" under the same key.
  // A racy listing is taken as current only through a change of this
  // process's own: that check takes the directory's time as its own anyway,
  // so the listing is no less sure than any other from then on (and a run
  // that writes thousands of files into one folder does not list it again
  // after each of them).
  if (it != g_dir_cache.end() && it->second.device == static_cast<std::uint64_t>(st.st_dev) &&
      it->second.inode == static_cast<std::uint64_t>(st.st_ino) &&
      (it->second.own_change_pending ||
       (!it->second.racy && same_time(it->second.mtime, st.st_mtim)))) {
    it->second.mtime = st.st_mtim;
    it->second.own_change_pending = false;
    it->second.racy = false;
    it->second.checked_in = g_steady > 0 ? g_steady_stretch : 0;
    return &it->second;
  }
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
  listing.device = static_cast<std::uint64_t>(st.st_dev);
  listing.inode = static_cast<std::uint64_t>(st.st_ino);
  listing.checked_in = g_steady > 0 ? g_steady_stretch : 0;
  listing.racy = changed_just_now(st.st_mtim);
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

void note_in(dir_listing& listing, const std::string& created) {
  listing.own_change_pending = true;
  if (!created.empty())
    listing.by_upper.emplace(to_upper(created), created);
}

// Under steady_listings no stat would show another spelling's listing of the
// same directory ("override/" and "/game/override/") that it changed, so
// each is told at once.
void note_in_other_spellings(const std::string& key, const std::string& created) {
  const auto it = g_dir_cache.find(key);
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  if (it != g_dir_cache.end()) {
    device = it->second.device;
    inode = it->second.inode;
  } else {
    struct stat st;
    if (::stat(key.c_str(), &st) != 0)
      return;
    device = static_cast<std::uint64_t>(st.st_dev);
    inode = static_cast<std::uint64_t>(st.st_ino);
  }
  for (auto& [other_key, listing] : g_dir_cache)
    if (other_key != key && listing.device == device && listing.inode == inode)
      note_in(listing, created);
}

// Records in the cached listing of `path`'s directory that this process
// created `created` there (or, with an empty name, removed a file).
void note_own_change(const std::string& path, const std::string& created) {
  const std::string key = cache_key(listing_key(path));
  if (const auto it = g_dir_cache.find(key); it != g_dir_cache.end())
    note_in(it->second, created);
  if (g_steady > 0)
    note_in_other_spellings(key, created);
}

// The process changes a directory itself (a temporary file created or
// removed, a file linked or renamed into place): the cached listing learns
// the change instead of being listed again, and the directory is not
// examined before or after. Without this, every file written into one
// directory would make the next lookup list the whole directory again:
// writing thousands of files into one directory took quadratic time.
// Every change this process makes to a directory goes through here (or
// note_created); a change by another process between two of ours may go
// unseen until the directory changes again (commands the installer runs
// are followed by forget_listings). Returns what `change` returned.
template <typename F>
auto own_change(const std::string& path, const std::string& created, F change) {
  const auto result = change();
  if (result >= 0)
    note_own_change(path, created);
  return result;
}

}  // namespace

std::string resolve_missing(const std::string& path);

void note_created(const std::string& path) { note_own_change(path, base_name(path)); }

void forget_listings() { g_dir_cache.clear(); }

steady_listings::steady_listings() {
  if (g_steady++ == 0)
    ++g_steady_stretch;
}
steady_listings::~steady_listings() { --g_steady; }

bool may_hold(const std::string& dir, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos)
    return true;
  const dir_listing* listing = listing_of(dir.empty() ? "." : dir);
  return listing == nullptr || listing->by_upper.count(to_upper(name)) != 0;
}

namespace {

// Whether `path` surely names nothing, by the cached listing of its
// directory alone.
bool listed_as_missing(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return !may_hold(".", path);
  return !may_hold(path.substr(0, slash + 1), path.substr(slash + 1));
}

}  // namespace

std::string resolve_case(const std::string& path) {
  if (path.empty() || exists(path))
    return path;
  return resolve_missing(path);
}

path_status resolve_status(const std::string& path) {
  path_status status;
  // A new output file costs no system call while the listings hold still.
  if (g_steady > 0 && !path.empty() && listed_as_missing(path)) {
    status.path = path;
    return status;
  }
  struct stat st;
  bool found = !path.empty() && ::lstat(path.c_str(), &st) == 0;
  status.path = found || path.empty() ? path : resolve_missing(path);
  if (!found && status.path != path)
    found = ::lstat(status.path.c_str(), &st) == 0;
  if (found) {
    status.exists = true;
    status.regular = S_ISREG(st.st_mode);
    status.link = S_ISLNK(st.st_mode);
    status.mode = st.st_mode & 07777;
    status.size = static_cast<std::int64_t>(st.st_size);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  return status;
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
  std::string real = resolve_case(path);
  while (real.size() > 1 && real.back() == '/')
    real.pop_back();
  return own_change(real, base_name(real), [&] { return ::mkdir(real.c_str(), 0777); }) == 0;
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

out_file::out_file(const std::string& path) : out_file(resolve_status(path)) {}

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

// 0666 less umask: the mode of a file that open creates.
mode_t default_mode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

bool g_unnamed_allowed = true;
// Directories whose file system refused an unnamed file: not asked again.
std::unordered_set<std::string> g_no_unnamed;

// A new unnamed file in `dir` (O_TMPFILE), mode 0666 less umask as for any
// created file, or -1 when none can be made there.
int open_unnamed(const std::string& dir) {
#ifdef O_TMPFILE
  if (!g_unnamed_allowed || g_no_unnamed.count(dir) != 0)
    return -1;
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    g_no_unnamed.insert(dir);
  return fd;
#else
  (void)dir;
  return -1;
#endif
}

// Gives the unnamed file `fd` the name `to`. Returns 0, or -1 with errno
// (EEXIST when `to` exists: a link never replaces a file).
int link_unnamed(int fd, const std::string& to) {
  // Without CAP_DAC_READ_SEARCH, kernels before 6.10 refuse AT_EMPTY_PATH
  // (ENOENT); the descriptor's /proc link does the same for anyone.
  static bool through_proc = false;
  if (!through_proc) {
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != ENOENT && errno != EPERM)
      return -1;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return -1;
  through_proc = true;
  return 0;
}

// "." NAME ".tavik-" and six random characters, beside `path`.
std::string temporary_name_of(const std::string& path) {
  // One generator per thread: restores name their temporary files on several.
  thread_local std::mt19937 random{std::random_device{}()};
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  const std::size_t slash = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  std::string name = path.substr(0, slash) + "." + path.substr(slash) + ".tavik-";
  for (int i = 0; i < 6; ++i)
    name += kLetters[pick(random)];
  return name;
}

// Where no link can name an unnamed file (no /proc and an older kernel):
// its bytes are copied into a named temporary file beside `path`, and
// later files are made named. Returns the name; throws Sys_error.
std::string copy_unnamed(int fd, const std::string& path) {
  std::string name = temporary_name_of(path);
  const int out = own_change(name, "", [&] {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, default_mode());
  });
  if (out < 0)
    throw_errno(path);
  char buffer[1 << 16];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n > 0 && ::write(out, buffer, static_cast<std::size_t>(n)) == n) {
      at += n;
      continue;
    }
    const int saved = errno;
    const bool ok = n == 0 && ::close(out) == 0;
    if (ok) {
      g_unnamed_allowed = false;
      return name;
    }
    if (n != 0)
      ::close(out);
    ::unlink(name.c_str());
    errno = saved;
    throw_errno(path);
  }
}

// Gives the unnamed file `fd` a temporary name beside `path`, as mkstemp
// would have made it. Returns the name; throws Sys_error.
std::string name_unnamed(int fd, const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name_of(path);
    if (own_change(name, "", [&] { return link_unnamed(fd, name); }) == 0)
      return name;
    if (errno != EEXIST)
      break;
  }
  if (errno == ENOENT || errno == EPERM)
    return copy_unnamed(fd, path);
  throw_errno(path);
}

}  // namespace

void use_unnamed_temporaries(bool on) { g_unnamed_allowed = on; }

namespace {

// Unnamed files whose rename waits (hold_rename) stay open until they are
// published, when one link gives them their name; each takes a descriptor
// meanwhile. Past this many the rest get a temporary name when they are
// finished, as before, so a batch of any size stays well inside the
// process's descriptor limit.
int g_waiting_unnamed = 0;
int g_waiting_limit = -1;  // -1: not yet taken from the descriptor limit

int waiting_unnamed_limit() {
  if (g_waiting_limit < 0) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) {
      g_waiting_limit = 512;
    } else {
      const auto half = static_cast<std::int64_t>(r.rlim_cur / 2) - 64;
      g_waiting_limit = static_cast<int>(std::clamp<std::int64_t>(half, 0, 1 << 16));
    }
  }
  return g_waiting_limit;
}

}  // namespace

void limit_waiting_unnamed(int n) { g_waiting_limit = n; }

out_file::out_file(const path_status& target) : path_(target.path) {
  const std::string dir =
      path_.find('/') == std::string::npos ? std::string() : path_.substr(0, path_.rfind('/') + 1);
  remove_leftover_temporaries(dir);
  // A link's target is not what is replaced: its mode is not copied.
  replaces_ = target.exists && !target.link;
  // A new file is made unnamed and linked into place when complete: one
  // change to the directory instead of three (create, rename, and the
  // removal the rename does), and nothing to clean up after a kill.
  int fd = target.exists ? -1 : open_unnamed(dir);
  unnamed_ = fd >= 0;
  if (!unnamed_) {
    std::string name = dir + "." + path_.substr(dir.size()) + ".tavik-XXXXXX";
    fd = own_change(path_, "", [&] { return ::mkstemp(name.data()); });
    if (fd < 0)
      throw_errno(path_);
    temp_path_ = std::move(name);
    // mkstemp creates mode 0600; give the new file the usual mode (0666 less
    // umask), or the old file's mode when it replaces one.
    ::fchmod(fd, replaces_ ? static_cast<mode_t>(target.mode) : default_mode());
  }
  // A bare descriptor, no stream: `write` goes straight to it. A stream per
  // file would cost a buffer for each of the thousands of files a run can
  // hold until they are committed together, and the C library keeps its
  // open streams in one list that every close walks.
  fd_ = fd;
}

out_file::~out_file() {
  if (waiting_)
    --g_waiting_unnamed;
  if (fd_ >= 0)
    ::close(fd_);  // an unnamed file goes with its descriptor
  if (!temp_path_.empty())
    own_change(path_, "", [&] { return ::unlink(temp_path_.c_str()); });
}

void out_file::finish() {
  if (fd_ < 0 || waiting_)
    return;
  const int fd = fd_;
  fd_ = -1;
  // Replacing a file needs its new bytes on disk before the rename, or a
  // crash could leave an empty file where the old one was. A new file puts
  // no old data at risk and is not synced (extracting thousands of files
  // would otherwise wait for the disk thousands of times).
  bool ok = !replaces_ || ::fsync(fd) == 0;
  int saved = errno;
  if (ok && unnamed_ && held_ && g_waiting_unnamed < waiting_unnamed_limit()) {
    // Complete: `publish` links it to the target's name and closes it.
    fd_ = fd;
    waiting_ = true;
    ++g_waiting_unnamed;
    return;
  }
  if (ok && unnamed_) {
    // The rename waits (hold_rename) or the target appeared meanwhile: a
    // name of its own keeps the file once its descriptor is closed.
    unnamed_ = false;
    try {
      temp_path_ = name_unnamed(fd, path_);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    errno = ok ? errno : saved;
    const std::string reason = std::strerror(errno);
    if (!temp_path_.empty())
      ::unlink(temp_path_.c_str());
    temp_path_.clear();
    throw Sys_error(path_ + ": " + reason);
  }
}

void out_file::publish() {
  if (waiting_)
    publish_unnamed();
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
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw_errno(path_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool out_file::link_into_place() {
  if (own_change(path_, base_name(path_), [&] { return link_unnamed(fd_, path_); }) != 0) {
    // The name was taken since the file was opened (renamed over it), or
    // no link works here (named by a copy): finish and publish do both.
    return false;
  }
  unnamed_ = false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    throw_errno(path_);
  return true;
}

void out_file::publish_unnamed() {
  waiting_ = false;
  --g_waiting_unnamed;
  const int fd = fd_;
  fd_ = -1;
  // The target appeared since the file was opened (another output of the
  // batch, or another program): a temporary name, then a rename over it.
  const bool linked =
      own_change(path_, base_name(path_), [&] { return link_unnamed(fd, path_); }) == 0;
  unnamed_ = false;
  if (!linked) {
    try {
      temp_path_ = name_unnamed(fd, path_);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  if (::close(fd) != 0 && linked)
    throw_errno(path_);
}

void out_file::close() {
  if (unnamed_ && !held_ && fd_ >= 0 && link_into_place())
    return;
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

copy_over prepare_copy_over(const path_status& from, const std::string& path,
                            const path_status& target) {
  copy_over c{.path = path, .from = from, .target = target};
  const auto slash = c.target.path.rfind('/');
  remove_leftover_temporaries(slash == std::string::npos ? "" : c.target.path.substr(0, slash + 1));
  c.mode = c.target.exists && !c.target.link ? c.target.mode : default_mode();
  return c;
}

link_outcome link_over(const copy_over& c) {
  using kind = link_outcome::kind;
  const path_status& from = c.from;
  const path_status& target = c.target;
  // Already a name of the copy (a restore run again after a kill): a
  // rename between two names of one file would do nothing and keep both.
  if (from.regular && target.exists && target.device == from.device && target.inode == from.inode)
    return {kind::unchanged};
  for (int attempt = 0; from.regular && attempt < 100; ++attempt) {
    const std::string temp = temporary_name_of(target.path);
    if (::link(from.path.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST)
        continue;
      break;  // another file system, or one without links: copied instead
    }
    // The mode belongs to the file, so the copy takes it too; it is
    // removed once the restore is complete.
    if ((c.mode == from.mode || ::chmod(temp.c_str(), c.mode) == 0) &&
        ::rename(temp.c_str(), target.path.c_str()) == 0)
      return {kind::linked};
    const int error = errno;
    ::unlink(temp.c_str());
    return {kind::failed, error};
  }
  return {kind::no_link};
}

void settle_copy_over(const copy_over& c, const link_outcome& outcome) {
  switch (outcome.what) {
    case link_outcome::kind::unchanged:
      return;
    case link_outcome::kind::linked:
      note_own_change(c.target.path, base_name(c.target.path));
      return;
    case link_outcome::kind::failed:
      note_own_change(c.target.path, "");  // the temporary file came and went
      throw Sys_error(c.path + ": " + std::strerror(outcome.error));
    case link_outcome::kind::no_link:
      break;
  }
  out_file out(c.target);
  out.skip_sync();
  out.write(load_file(c.from.path));
  out.close();
}

void replace_with_copy(const path_status& from, const std::string& path) {
  const copy_over c = prepare_copy_over(from, path, resolve_status(path));
  settle_copy_over(c, link_over(c));
}

void note_removed(const std::string& path) { note_own_change(path, ""); }

bool link_file(const path_status& from, const std::string& to) {
  if (!from.regular)
    return false;
  const std::string real = resolve_case(to);
  return own_change(real, base_name(real),
                    [&] { return ::link(from.path.c_str(), real.c_str()); }) == 0;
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
