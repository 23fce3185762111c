#include "resources/biff.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <vector>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parallel.h"
#include "core/stats.h"
#include "resources/inflate.h"

namespace tavik::biff {

using util::log_and_print;
using util::log_only;
using util::log_or_print;

std::string Invalid_argument::text() const {
  return "Invalid_argument(\"" + escaped(what()) + "\")";
}

struct open_file {
  int fd = -1;
  explicit open_file(int d) : fd(d) {}
  ~open_file() {
    if (fd >= 0)
      ::close(fd);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
};

namespace {

constexpr std::string_view kBiffSignature = "BIFFV1  ";
constexpr std::string_view kBifcSignature = "BIFCV1.0";
constexpr std::int64_t kHeaderSize = 20;
constexpr std::int64_t kFileRow = 16;
constexpr std::int64_t kTilesetRow = 20;

// A FIFO in place of an archive is refused rather than waited on.
std::shared_ptr<open_file> open_read_only(const std::string& path) {
  return std::make_shared<open_file>(util::open_regular(path, util::resolve_case(path)));
}

std::int64_t size_of(const open_file& f, const std::string& path) {
  struct stat st;
  if (::fstat(f.fd, &st) != 0)
    throw_errno(path);
  return static_cast<std::int64_t>(st.st_size);
}

// Reads `count` bytes at `offset`; throws Failure on a short read.
std::string read_at(const open_file& f, std::int64_t offset, std::int64_t count,
                    const std::string& path) {
  std::string out(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(f.fd, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw_errno(path);
    if (n == 0)
      throw Failure(util::format("read %d of %d bytes from [%s]", static_cast<std::int64_t>(done),
                                 count, path));
    done += static_cast<std::size_t>(n);
  }
  return out;
}

std::string read_header(const open_file& f, std::int64_t file_size, const std::string& path) {
  return read_at(f, 0, std::min(kHeaderSize, file_size), path);
}

biff_file_entry read_file_entry(std::string_view t, std::size_t at) {
  return {.locator = util::read_le32(t, at),
          .offset = util::read_le32(t, at + 4),
          .size = util::read_le32(t, at + 8),
          .type = util::read_le16(t, at + 12)};
}

biff_tileset_entry read_tileset_entry(std::string_view t, std::size_t at) {
  return {.locator = util::read_le32(t, at),
          .offset = util::read_le32(t, at + 4),
          .tile_count = util::read_le32(t, at + 8),
          .tile_size = util::read_le32(t, at + 12),
          .type = util::read_le16(t, at + 16)};
}

// Reads the table region (only it) of a plain archive whose first 20 bytes
// are `header`.
biff_archive read_tables(std::shared_ptr<open_file> f, std::int64_t file_size,
                         std::string_view header, const std::string& name) {
  return stats::stats_time("unmarshal BIFF", [&] {
    const std::int64_t files = static_cast<std::uint32_t>(util::read_le32(header, 8));
    const std::int64_t tilesets = static_cast<std::uint32_t>(util::read_le32(header, 12));
    const std::int64_t offset = static_cast<std::uint32_t>(util::read_le32(header, 16));
    const std::int64_t end = offset + kFileRow * files + kTilesetRow * tilesets;
    if (end > file_size)
      throw Failure(util::format("BIFF tables end at %d, past the end of the file (%d bytes)", end,
                                 file_size));
    const std::string tables = read_at(*f, 0, end, name);
    biff_archive a;
    a.files.reserve(static_cast<std::size_t>(files));
    for (std::int64_t i = 0; i < files; ++i)
      a.files.push_back(read_file_entry(tables, static_cast<std::size_t>(offset + kFileRow * i)));
    const std::int64_t tileset_table = offset + kFileRow * files;
    a.tilesets.reserve(static_cast<std::size_t>(tilesets));
    for (std::int64_t i = 0; i < tilesets; ++i)
      a.tilesets.push_back(
          read_tileset_entry(tables, static_cast<std::size_t>(tileset_table + kTilesetRow * i)));
    log_or_print("[%s] %d bytes, %d file entries, %d tileset entries\n", name, file_size,
                 static_cast<int>(files), static_cast<int>(tilesets));
    a.file = std::move(f);
    a.file_size = file_size;
    a.name = name;
    return a;
  });
}

// ---- Temporary archives ----------------------------------------------------------

std::vector<std::string>& temp_files() {
  static std::vector<std::string> files;
  return files;
}

void remove_temp_files_at_exit() {
  for (const std::string& name : temp_files()) {
    try {
      log_or_print("[%s] removing temp file\n", name);
    } catch (...) {
    }
    ::unlink(name.c_str());
  }
  temp_files().clear();
}

// Removes a temporary archive that failed before it was used.
void forget_temp_file(const std::string& name) {
  ::unlink(name.c_str());
  std::vector<std::string>& files = temp_files();
  files.erase(std::remove(files.begin(), files.end(), name), files.end());
}

std::string temp_directory() {
  for (const char* var : {"TEMP", "TMPDIR"})
    if (const char* dir = std::getenv(var); dir != nullptr && *dir != '\0')
      return dir;
  return "/tmp";
}

// Creates a new "Tavik_XXXXXX.BIFF" (six random hexadecimal digits) that did
// not exist before; returns its name and a descriptor open for writing.
std::pair<std::string, int> create_temp_file() {
  static std::mt19937 random{std::random_device{}()};
  const std::string dir = temp_directory();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        util::format("%s/Tavik_%06X.BIFF", dir, static_cast<unsigned>(random() & 0xffffff));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The list must outlive the handler: create it before registering.
      std::vector<std::string>& files = temp_files();
      static const bool registered = (std::atexit(remove_temp_files_at_exit), true);
      (void)registered;
      files.push_back(name);
      return {name, fd};
    }
    if (errno != EEXIST)
      throw_errno(name);
  }
  throw Failure("cannot create a temporary file in [" + dir + "]");
}

void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw_errno(path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string uncompress(std::string_view bytes, std::int64_t offset, std::int64_t length) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (offset < 0 || length < 0 || offset > size || length > size - offset)
    throw Invalid_argument("Gz.uncompress");
  std::string out;
  const std::int64_t n = inflate::inflater().inflate_at_most(
      bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), out,
      std::numeric_limits<std::int64_t>::max() - 1);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

constexpr std::int64_t kBifcHeaderSize = 12;
constexpr std::int64_t kChunkHeaderSize = 8;

[[noreturn]] void chunk_failure() { throw Failure("BIFC decompression error"); }

// The bytes of `bifc` at `offset`: `count` of them, fewer only at its end.
std::string_view bytes_at(std::string_view bifc, std::int64_t offset, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(bifc.size());
  return bifc.substr(static_cast<std::size_t>(offset),
                     static_cast<std::size_t>(std::min(count, size - offset)));
}

// One chunk of a BIFC stream, inflated apart from the others.
struct chunk {
  std::int64_t offset = 0;  // of its compressed bytes
  std::int32_t expected = 0;
  std::int32_t compressed = 0;
  bool past_total = false;  // expands past the header's total: never inflated
  std::int64_t actual = 0;
  std::string plain;
  std::exception_ptr error;  // from inflating it
};

// Chunks are inflated a batch at a time, each batch on a few threads, and
// then checked and written in order: a batch holds at most this many plain
// bytes (besides its last chunk) and chunks.
constexpr std::int64_t kBatchBytes = 8 << 20;
constexpr std::size_t kBatchChunks = 512;
constexpr std::size_t kMaxInflateThreads = 8;

void inflate_chunk(std::string_view bifc, chunk& c) {
  // One inflater per thread, kept for the thread's next chunks.
  thread_local inflate::inflater z;
  // Bytes past the chunk's size are damage already: they are neither
  // stored nor inflated, so a small chunk cannot expand without end.
  const std::int64_t keep = std::max<std::int32_t>(c.expected, 0);
  try {
    c.actual = z.inflate_at_most(bytes_at(bifc, c.offset, c.compressed), c.plain, keep);
  } catch (...) {
    c.error = std::current_exception();
  }
}

// The chunk stream of a BIFC, each chunk's plain bytes passed to `sink`, in
// order. The header's total is a promise: a stream that goes past it is
// damage, found before the bytes are written. So is a stream whose first
// bytes are no BIFF V1 header: the archive could never be read, and nothing
// more of it is decompressed. Chunks are independent streams, so a batch of
// them is inflated on a few threads; the checks, messages and writes are
// then made chunk by chunk as if each had been inflated in turn, up to the
// first failure (the chunks after it were inflated for nothing).
void decompress_chunks(const std::string& path, std::string_view bifc,
                       const std::function<void(std::string_view)>& sink) {
  const auto size = static_cast<std::int64_t>(bifc.size());
  const std::int64_t declared =
      static_cast<std::uint32_t>(util::read_le32(bytes_at(bifc, 0, kBifcHeaderSize), 8));
  std::string head;  // the first bytes of the plain archive
  std::int64_t written = 0;
  std::int64_t offset = kBifcHeaderSize;
  std::vector<chunk> batch;
  while (offset < size) {
    // The batch's chunk headers, read as the serial loop would read them: a
    // damaged header ends the batch and is thrown once the chunks before it
    // are written.
    batch.clear();
    std::exception_ptr header_error;
    std::int64_t planned = written;  // the plain bytes before the chunk, if all go well
    std::int64_t batch_bytes = 0;
    while (offset < size && batch.size() < kBatchChunks && batch_bytes < kBatchBytes) {
      chunk c;
      try {
        const std::string_view chunk_header = bytes_at(bifc, offset, kChunkHeaderSize);
        c.expected = util::read_le32(chunk_header, 0);
        c.compressed = util::read_le32(chunk_header, 4);
        offset += kChunkHeaderSize;
        if (c.compressed < 0 || c.compressed > size - offset)
          throw Invalid_argument("Gz.uncompress");
      } catch (...) {
        header_error = std::current_exception();
        break;
      }
      c.offset = offset;
      c.past_total = c.expected > declared - planned;
      offset += c.compressed;
      planned += c.expected;
      batch_bytes += std::max<std::int32_t>(c.expected, 0);
      batch.push_back(std::move(c));
      if (batch.back().past_total)
        break;  // the stream fails there
    }
    util::for_each_index(batch.size(), std::min(kMaxInflateThreads, util::hardware_threads()),
                         [&](std::size_t i) {
                           if (!batch[i].past_total)
                             inflate_chunk(bifc, batch[i]);
                           return true;
                         });
    for (chunk& c : batch) {
      if (c.past_total) {
        log_and_print(
            "ERROR: [%s] chunk at offset %d expands to %d bytes, past the total of %d bytes that "
            "the header declares\n",
            path, c.offset, static_cast<std::int64_t>(c.expected), declared);
        chunk_failure();
      }
      if (c.error)
        std::rethrow_exception(c.error);
      const std::int64_t keep = std::max<std::int32_t>(c.expected, 0);
      if (c.actual != c.expected) {
        log_and_print(
            "ERROR: [%s] chunk at offset %d was supposed to have %d bytes of compressed data that "
            "expanded to %d, but in reality they expanded to %s%d\n",
            path, c.offset, c.compressed, c.expected, c.actual > keep ? "more than " : "",
            std::min(c.actual, keep));
        chunk_failure();
      }
      const std::string_view plain(c.plain.data(), static_cast<std::size_t>(c.actual));
      if (head.size() < kBiffSignature.size()) {
        head += plain.substr(0, kBiffSignature.size() - head.size());
        if (head.size() == kBiffSignature.size() && head != kBiffSignature)
          throw Failure("BIFF file signature unsupported: " + head);
      }
      sink(plain);
      written += c.actual;
    }
    if (header_error)
      std::rethrow_exception(header_error);
  }
}

// The whole compressed file, mapped (else, where the file system cannot
// map it, read) at once: its chunks are read in order, and one mapping
// costs less than two reads and two copies per chunk.
class whole_file {
 public:
  whole_file(const open_file& f, std::int64_t size, const std::string& path) {
    const auto n = static_cast<std::size_t>(size);
    void* data = n == 0 ? MAP_FAILED : ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, f.fd, 0);
    if (data == MAP_FAILED) {
      copy_ = read_at(f, 0, size, path);
      return;
    }
    ::madvise(data, n, MADV_SEQUENTIAL);
    mapped_ = std::make_unique<util::mapped_file>(data, n);
  }
  std::string_view bytes() const { return mapped_ ? mapped_->bytes() : copy_; }

 private:
  std::unique_ptr<util::mapped_file> mapped_;
  std::string copy_;
};

}  // namespace

void decompress_bifc(const std::string& path, std::string_view bifc,
                     const std::function<void(std::string_view)>& sink) {
  decompress_chunks(path, bifc, sink);
}

namespace {

// The temporary plain archive of one BIFC: removed at once when the
// decompression fails, else at process exit.
class temp_archive {
 public:
  temp_archive() {
    auto [name, fd] = create_temp_file();
    name_ = std::move(name);
    out_ = std::make_unique<open_file>(fd);
  }
  ~temp_archive() {
    if (!kept_)
      forget_temp_file(name_);
  }
  temp_archive(const temp_archive&) = delete;
  temp_archive& operator=(const temp_archive&) = delete;

  const std::string& name() const { return name_; }
  void write(std::string_view bytes) { write_all(out_->fd, bytes, name_); }
  void close() { out_.reset(); }
  void keep() { kept_ = true; }

 private:
  std::string name_;
  std::unique_ptr<open_file> out_;
  bool kept_ = false;
};

biff_archive load_bifc(const std::string& path, std::shared_ptr<open_file> in,
                       std::int64_t in_size) {
  temp_archive temp;
  stats::stats_time("uncompress BIFC", [&] {
    log_or_print("[%s] creating temp file\n", temp.name());
    log_only("[%s] Decompressing compressed BIFF\n", path);
    const whole_file bifc(*in, in_size, path);
    decompress_chunks(path, bifc.bytes(), [&](std::string_view chunk) { temp.write(chunk); });
    log_only("[%s] Decompression BIFC complete\n", path);
  });
  temp.close();
  in.reset();
  auto f = open_read_only(temp.name());
  const std::int64_t file_size = size_of(*f, temp.name());
  const std::string header = read_header(*f, file_size, temp.name());
  if (header.size() < kBiffSignature.size() ||
      header.substr(0, kBiffSignature.size()) != kBiffSignature)
    throw Failure("BIFF file signature unsupported: " + header.substr(0, 8));
  biff_archive a = read_tables(std::move(f), file_size, header, path);
  temp.keep();
  return a;
}

biff_archive load_biff_unreported(const std::string& path) {
  auto f = open_read_only(path);
  const std::int64_t file_size = size_of(*f, path);
  const std::string header = read_header(*f, file_size, path);
  const std::string_view sig = std::string_view(header).substr(0, 8);
  if (sig == kBifcSignature)
    return load_bifc(path, std::move(f), file_size);
  if (sig == kBiffSignature)
    return read_tables(std::move(f), file_size, header, path);
  throw Failure("BIFF file signature unsupported: " + std::string(sig));
}

std::string extract(const biff_archive& archive, std::int64_t offset, std::int64_t size) {
  if (offset < 0 || size < 0 || offset > archive.file_size || size > archive.file_size - offset)
    throw Failure(util::format("data at %d (%d bytes) lies outside the archive (%d bytes)", offset,
                               size, archive.file_size));
  return read_at(*archive.file, offset, size, archive.name);
}

}  // namespace

void remove_temp_files() { remove_temp_files_at_exit(); }

biff_archive load_biff(const std::string& path) {
  try {
    return load_biff_unreported(path);
  } catch (const std::exception& e) {
    log_and_print("ERROR: BIFF [%s] cannot be loaded: %s\n", path, failure_text(e));
    throw;
  }
}

std::string extract_file(const biff_archive& archive, int index) {
  try {
    if (index < 0 || static_cast<std::size_t>(index) >= archive.files.size())
      throw Failure(util::format("file %d is not in the archive's %d files", index,
                                 static_cast<int>(archive.files.size())));
    const biff_file_entry& e = archive.files[static_cast<std::size_t>(index)];
    return extract(archive, e.offset, e.size);
  } catch (const std::exception&) {
    log_and_print("ERROR: BIFF [%s]: unable to extract file %d\n", archive.name, index);
    throw;
  }
}

std::string extract_tileset(const biff_archive& archive, int index) {
  try {
    if (index < 0 || static_cast<std::size_t>(index) >= archive.tilesets.size())
      throw Failure(util::format("tileset %d is not in the archive's %d tilesets", index,
                                 static_cast<int>(archive.tilesets.size())));
    const biff_tileset_entry& e = archive.tilesets[static_cast<std::size_t>(index)];
    return extract(archive, e.offset, std::int64_t{e.tile_count} * e.tile_size);
  } catch (const std::exception&) {
    log_and_print("ERROR: BIFF [%s]: unable to extract tileset %d\n", archive.name, index);
    throw;
  }
}

}  // namespace tavik::biff
