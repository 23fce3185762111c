// zlib streams: the checksum against zlib's own at the edges of its vector
// runs, damaged headers and trailers, and one inflater over many streams.
#include "resources/inflate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "core/failure.h"

namespace tavik::inflate {
namespace {

// Checks a checksum function and a reusable zlib decompressor against the zlib library, which
// makes the valid streams and supplies the expected sums. inflate_at_most returns the length of
// the output, or the limit plus one when the stream holds more. The output buffer is reused and
// may be longer than that result, so the tests compare only its first bytes. Damaged streams must
// throw one fixed Failure and leave the inflater fit for the next stream.
std::string packed(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
  std::string out(compressBound(data.size()), '\0');
  uLongf n = out.size();
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(n);
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform
  // and a failure can be repeated.
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out)
    c = static_cast<char>(random() & 0xff);
  return out;
}

std::uint32_t zlib_adler(std::uint32_t start, const std::string& bytes) {
  // The leading :: selects zlib's function; without it the name would find the adler32 under test.
  return static_cast<std::uint32_t>(
      ::adler32(start, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Lengths around the 32-byte blocks and the 5,120-byte runs; bytes of 0xff
// give the largest sums, the start values the largest initial state.
TEST(Adler32, MatchesZlibAtEveryEdge) {
  // 5151 and 5152 are one run of 5,120 plus 31 and plus 32 bytes, just below and at a full block
  // after the run; 10271 does the same after two runs.
  const std::size_t lengths[] = {0,    1,    31,   32,    33,    63,    5119,  5120,
                                 5121, 5151, 5152, 10240, 10271, 65549, 300001};
  for (const std::size_t n : lengths) {
    // Both halves of an Adler-32 value are sums modulo 65521, so 0xfff0 (65520) is the highest
    // either can hold.
    for (const std::uint32_t start : {1u, 0xfff0fff0u, 0x12340001u}) {
      const std::string full(n, '\xff');
      const std::string mixed = random_bytes(n, static_cast<unsigned>(n));
      EXPECT_EQ(adler32(start, full), zlib_adler(start, full)) << n << " bytes of 0xff";
      EXPECT_EQ(adler32(start, mixed), zlib_adler(start, mixed)) << n << " random bytes";
    }
  }
}

struct damaged_case {
  const char* label;
  std::string stream;
};

std::vector<damaged_case> damaged_cases() {
  const std::string good = packed(std::string(3000, 'a') + "end");
  std::string wrong_sum = good;
  wrong_sum.back() = static_cast<char>(wrong_sum.back() ^ 1);
  // The header's check bits are recomputed so that only the named field is wrong.
  const auto header = [&](unsigned method, unsigned flags) {
    // A zlib header read as a big-endian number must be divisible by 31. For method 0x78 and flags
    // 0xa0 the number is 30880, with remainder 4, so 27 is added and the flags become 0xbb. The
    // outer modulo turns 31 into 0 when nothing is needed.
    flags = (flags & 0xe0) | (31 - (method * 256 + (flags & 0xe0)) % 31) % 31;
    return std::string{static_cast<char>(method), static_cast<char>(flags)} + good.substr(2);
  };
  return {{"Empty", ""},
          {"HeaderCut", good.substr(0, 1)},
          {"HeaderCheck", std::string{good[0], static_cast<char>(good[1] ^ 1)} + good.substr(2)},
          {"NotDeflate", header(0x77, 0x80)},
          {"WindowTooLarge", header(0x88, 0x80)},
          {"PresetDictionary", header(0x78, 0xa0)},
          {"DataCut", good.substr(0, good.size() / 2)},
          {"ChecksumCut", good.substr(0, good.size() - 1)},
          {"ChecksumMissing", good.substr(0, good.size() - 4)},
          {"WrongChecksum", wrong_sum}};
}

class DamagedStream : public ::testing::TestWithParam<damaged_case> {};

TEST_P(DamagedStream, FailsAsUncompress) {
  inflater z;
  std::string out;
  try {
    // The limit is far above the 3,003 bytes of the undamaged text, so it cannot be the cause of
    // the failure.
    z.inflate_at_most(GetParam().stream, out, 1 << 20);
    ADD_FAILURE() << "inflated";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "uncompress");
  }
  // The same inflater reads the next stream.
  EXPECT_EQ(z.inflate_at_most(packed("next"), out, 100), 4);
  EXPECT_EQ(out.substr(0, 4), "next");
}

INSTANTIATE_TEST_SUITE_P(Inflate, DamagedStream, ::testing::ValuesIn(damaged_cases()),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(Inflater, ReadsStreamAfterStreamAndStopsAtItsLimit) {
  inflater z;
  std::string out;
  // Random bytes hardly compress and the long run compresses very well, so one text exercises
  // both. Level 0 stores the data in blocks of at most 65,535 bytes, so it needs several.
  const std::string text = random_bytes(70000, 7) + std::string(200000, 'z');
  for (const int level : {0, 1, 9}) {
    const std::string stream = packed(text, level);
    ASSERT_EQ(z.inflate_at_most(stream, out, 1 << 20), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(out.substr(0, text.size()), text) << "level " << level;
    EXPECT_EQ(z.inflate_at_most(stream, out, static_cast<std::int64_t>(text.size())),
              static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(z.inflate_at_most(stream, out, 1000), 1001) << "only one byte past the limit";
  }
  // With a limit of 0, an empty stream still differs from one that holds too much: 0 against 1.
  EXPECT_EQ(z.inflate_at_most(packed(""), out, 0), 0);
  EXPECT_EQ(z.inflate_at_most(packed("x"), out, 0), 1);
}

}  // namespace
}  // namespace tavik::inflate
