// bifc_bench BIFC...: opens each compressed archive the way the game loader
// does (decompression into a temporary archive, table read) and, as the
// baseline, runs a minimal zlib uncompress loop over the same chunks.
// Prints "OURS BASELINE" (seconds, best of 15 runs of all the files) on
// standard error; the loader's own messages go to standard output.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resources/biff.h"

namespace {

double seconds_of(const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
  }
  return best;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Reads the file and uncompresses every chunk into one reused buffer.
std::size_t minimal_loop(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  char buf[1 << 16];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, f))
    bytes.append(buf, n);
  std::fclose(f);
  std::vector<unsigned char> out;
  std::size_t total = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t expanded = le32(bytes, at);
    const std::uint32_t packed = le32(bytes, at + 4);
    at += 8;
    out.resize(expanded);
    uLongf n = expanded;
    uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(bytes.data() + at), packed);
    total += n;
    at += packed;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  std::size_t sink = 0;
  const double ours = seconds_of([&] {
    for (const std::string& f : files)
      sink += tavik::biff::load_biff(f).files.size();
  });
  const double baseline = seconds_of([&] {
    for (const std::string& f : files)
      sink += minimal_loop(f);
  });
  std::fprintf(stderr, "%.6f %.6f\n", ours, baseline);
  return sink == 0 ? 1 : 0;
}
