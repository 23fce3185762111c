// bifc_bench BIFC...: opens each compressed archive the way the game loader
// does (inflation into a temporary archive in $TEMP, table read) and, as the
// yardstick, runs the bare loop: uncompress() of each chunk into a buffer
// allocated beforehand, the file already in memory, nothing else. The two
// alternate (loader first in one round, the loop first in the next) for 15
// rounds after one warm-up round. Prints "MEDIAN_RATIO MIN MAX LOADER LOOP"
// (the ratios taken within each round, the median times in seconds) on
// standard error; the loader's own messages go to standard output.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pair_stats.h"
#include "resources/biff.h"

namespace {

constexpr int kRounds = 15;

double seconds_of(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::string read_whole(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, f))
      bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// One compressed chunk: `packed` bytes at `data` that expand to `expanded`.
struct chunk {
  const Bytef* data;
  uLong packed;
  uLongf expanded;
};

// The chunks of a BIFC image: a 12-byte header ("BIFCV1.0", plain size),
// then per chunk its expanded size, its packed size and the zlib stream.
std::vector<chunk> chunks_of(const std::string& bytes) {
  std::vector<chunk> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t expanded = le32(bytes, at);
    const std::uint32_t packed = le32(bytes, at + 4);
    at += 8;
    if (at + packed > bytes.size())
      break;
    out.push_back({reinterpret_cast<const Bytef*>(bytes.data() + at), packed, expanded});
    at += packed;
  }
  return out;
}

std::size_t bare_loop(const std::vector<chunk>& chunks, std::vector<Bytef>& buffer) {
  std::size_t total = 0;
  for (const chunk& c : chunks) {
    uLongf n = c.expanded;
    if (uncompress(buffer.data(), &n, c.data, c.packed) == Z_OK)
      total += n;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> files(argv + 1, argv + argc);
  std::vector<std::string> images;
  std::vector<chunk> chunks;
  for (const std::string& f : files)
    images.push_back(read_whole(f));
  std::size_t largest = 0;
  for (const std::string& image : images)
    for (const chunk& c : chunks_of(image)) {
      chunks.push_back(c);
      largest = std::max<std::size_t>(largest, c.expanded);
    }
  std::vector<Bytef> buffer(largest);
  std::size_t sink = 0;
  const auto loader = [&] {
    for (const std::string& f : files)
      sink += tavik::biff::load_biff(f).files.size();
  };
  const auto loop = [&] { sink += bare_loop(chunks, buffer); };
  std::vector<tavik::bench::round_times> rounds;
  for (int r = 0; r <= kRounds; ++r) {
    tavik::bench::round_times t;
    for (const int which : tavik::bench::round_order(r, 2)) {
      (which == 0 ? t.a : t.b) = seconds_of(which == 0 ? std::function<void()>(loader) : loop);
      tavik::biff::remove_temp_files();
    }
    if (r > 0)  // round 0 warms the caches
      rounds.push_back(t);
  }
  const auto s = tavik::bench::summarize(rounds, {});
  std::fprintf(stderr, "%.4f %.4f %.4f %.6f %.6f\n", s.median_ratio, s.min_ratio, s.max_ratio,
               s.median_a, s.median_b);
  return sink == 0 ? 1 : 0;
}
