#include "core/util.h"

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

#include "core/arch.h"
#include "core/stats.h"

namespace tavik {

std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      default:
        if (u < 32 || u > 126)
          out += fmt::sprintf("\\%03d", static_cast<int>(u));
        else
          out += c;
    }
  }
  return out;
}

std::string Failure::text() const { return "Failure(\"" + escaped(what()) + "\")"; }

std::string Sys_error::text() const { return "Sys_error(\"" + escaped(what()) + "\")"; }

std::string failure_text(const std::exception& e) {
  if (const auto* known = dynamic_cast<const error*>(&e))
    return known->text();
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return "Out_of_memory";
  return "Failure(\"" + escaped(e.what()) + "\")";
}

}  // namespace tavik

namespace tavik::util {
namespace {

std::FILE* g_log = nullptr;
std::string g_log_name;

[[noreturn]] void throw_errno(const std::string& what) {
  throw Sys_error(what + ": " + std::strerror(errno));
}

}  // namespace

// ---- Output -----------------------------------------------------------------

void write_channel(std::FILE* channel, std::string_view text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), channel) != text.size())
    throw_errno("write");
  if (std::fflush(channel) != 0)
    throw_errno("flush");
}

void log_and_print_text(std::string_view text) {
  write_channel(stdout, text);
  if (g_log != nullptr)
    write_channel(g_log, text);
}

void log_or_print_text(std::string_view text) { write_channel(g_log ? g_log : stdout, text); }

void log_only_text(std::string_view text) {
  if (g_log != nullptr)
    write_channel(g_log, text);
}

void set_log_file(const std::string& name, const std::vector<std::string>& args) {
  std::FILE* f = std::fopen(resolve_case(name).c_str(), "w");
  if (f == nullptr) {
    write_channel(stdout, format("WARNING: unable to open log file [%s]: %s", name,
                                 Sys_error(name + ": " + std::strerror(errno)).text()));
    return;
  }
  g_log = f;
  g_log_name = name;
  log_only("Tavik v %s Log\n\n", kVersion);
  for (const auto& a : args)
    log_only(" %s", a);
  log_only("\n");
}

std::FILE* log_channel() { return g_log; }
const std::string& log_file_name() { return g_log_name; }

void close_log() {
  if (g_log != nullptr)
    std::fclose(g_log);
  g_log = nullptr;
}

// ---- Bytes --------------------------------------------------------------------

void require_table(std::string_view bytes, std::int64_t offset, std::int64_t count,
                   std::int64_t row_size, std::string_view what) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (offset < 0 || count < 0 || offset > size || count * row_size > size - offset)
    throw Failure(std::string(what) + " runs past the end of the data (offset " +
                  std::to_string(offset) + ", " + std::to_string(count) + " rows of " +
                  std::to_string(row_size) + " bytes, data of " + std::to_string(size) + " bytes)");
}

std::int32_t read_le32(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 4, "read_le32");
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  return static_cast<std::int32_t>(v);
}

int read_le16(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 2, "read_le16");
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

int read_byte(std::string_view bytes, std::size_t offset) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, 1, "read_byte");
  return static_cast<unsigned char>(bytes[offset]);
}

std::string le32_bytes(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

std::string le16_bytes(int value) {
  std::string out(2, '\0');
  out[0] = static_cast<char>(value & 0xff);
  out[1] = static_cast<char>((value >> 8) & 0xff);
  return out;
}

std::string pad_to_size(std::string_view text, std::size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, '\0');
  return out;
}

std::string fixed_string_at(std::string_view bytes, std::size_t offset, std::size_t n) {
  require_table(bytes, static_cast<std::int64_t>(offset), 1, static_cast<std::int64_t>(n),
                "fixed-size string");
  const std::string_view field = bytes.substr(offset, n);
  return std::string(field.substr(0, field.find('\0')));
}

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_char(x) == upper_char(y);
         });
}

bool icontains(std::string_view haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char x, char y) { return upper_char(x) == upper_char(y); }) !=
         haystack.end();
}

// ---- Paths --------------------------------------------------------------------

namespace {
bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::size_t last_separator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_separator(path[i - 1]))
      return i - 1;
  return std::string_view::npos;
}
}  // namespace

std::pair<std::string, std::string> split_resource_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string base_name(std::string_view path) {
  const auto sep = last_separator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string dir_name(std::string_view path) {
  const auto sep = last_separator(path);
  if (sep == std::string_view::npos)
    return ".";
  if (path[sep] == ':' || (sep > 0 && path[sep - 1] == ':'))
    return std::string(path.substr(0, sep + 1));
  if (sep == 0)
    return "\\";
  return std::string(path.substr(0, sep));
}

bool is_implicit_path(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
    return false;
  if (path.size() > 1 && path[1] == ':')
    return false;
  for (const std::string_view prefix : {"./", ".\\", "../", "..\\"})
    if (path.substr(0, prefix.size()) == prefix)
      return false;
  return true;
}

std::string strip_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos)
    throw Failure("no extension in [" + std::string(path) + "]");
  return std::string(path.substr(0, dot));
}

void require_plain_name(std::string_view name, std::string_view what) {
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    throw Failure(std::string(what) + " [" + std::string(name) +
                  "] cannot name a file: it holds a path separator, a drive or \"..\"");
}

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

void write_file_atomic(const std::string& path, std::string_view bytes) {
  out_file out(path);
  out.write(bytes);
  out.close();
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

// ---- Backups ------------------------------------------------------------------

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
  return std::make_unique<out_file>(std::move(real), out_file::resolved{});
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
