#include "resources/inflate.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <new>

#include "core/failure.h"

namespace tavik::inflate {

namespace {

constexpr std::uint32_t kAdlerBase = 65521;

// zlib's own checksum, one byte at a time in effect.
std::uint32_t adler32_plain(std::uint32_t adler, std::string_view bytes) {
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t n = bytes.size();
  uLong sum = adler;
  while (n > 0) {
    const auto step = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    sum = ::adler32(sum, p, step);
    p += step;
    n -= step;
  }
  return static_cast<std::uint32_t>(sum);
}

#if defined(__x86_64__) && defined(__GNUC__)

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

__attribute__((target("avx2"))) std::uint64_t sum_of_64s(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
}

__attribute__((target("avx2"))) std::uint64_t sum_of_32s(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  return sum_of_64s(
      _mm256_add_epi64(_mm256_unpacklo_epi32(v, zero), _mm256_unpackhi_epi32(v, zero)));
}

// Adler-32 by runs of 32-byte blocks. Over a run of K blocks from the sums
// (a, b), a grows by the sum of the bytes and b by 32 K a, plus 32 times the
// byte sums before each block, plus each block's bytes weighted 32 down to
// 1. A run of 160 blocks keeps every 32-bit lane below 2^31.
__attribute__((target("avx2"))) std::uint32_t adler32_avx2(std::uint32_t adler,
                                                           std::string_view bytes) {
  constexpr std::size_t kBlock = 32;
  constexpr std::size_t kRunBlocks = 160;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::uint64_t a = adler & 0xffff;
  std::uint64_t b = adler >> 16;
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (n >= kBlock) {
    const std::size_t blocks = std::min(n / kBlock, kRunBlocks);
    __m256i sums = zero;         // the bytes so far, in four 64-bit lanes
    __m256i sums_before = zero;  // `sums` before each block, added up
    __m256i weighted = zero;     // eight 32-bit lanes
    for (std::size_t k = 0; k < blocks; ++k) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kBlock * k));
      sums_before = _mm256_add_epi64(sums_before, sums);
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(d, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    }
    const std::size_t length = blocks * kBlock;
    b = (b + length * a + kBlock * sum_of_64s(sums_before) + sum_of_32s(weighted)) % kAdlerBase;
    a = (a + sum_of_64s(sums)) % kAdlerBase;
    p += length;
    n -= length;
  }
  for (; n > 0; --n) {
    a += *p++;
    b += a;
  }
  return static_cast<std::uint32_t>((b % kAdlerBase) << 16 | (a % kAdlerBase));
}

#endif

[[noreturn]] void damaged() { throw Failure("uncompress"); }

// The two header bytes of a zlib stream: deflate data, a window of at most
// 32 KB, no preset dictionary, and a check that is a multiple of 31.
bool is_plain_zlib_header(std::string_view in) {
  if (in.size() < 2)
    return false;
  const auto method = static_cast<unsigned char>(in[0]);
  const auto flags = static_cast<unsigned char>(in[1]);
  return (method * 256u + flags) % 31 == 0 && (method & 0x0f) == Z_DEFLATED && (method >> 4) <= 7 &&
         (flags & 0x20) == 0;
}

std::uint32_t be32(std::string_view bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v = v << 8 | static_cast<unsigned char>(bytes[i]);
  return v;
}

}  // namespace

std::uint32_t adler32(std::uint32_t adler, std::string_view bytes) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (has_avx2())
    return adler32_avx2(adler, bytes);
#endif
  return adler32_plain(adler, bytes);
}

// zlib reads the stream raw (its own header and checksum are checked here),
// so that the checksum runs over the finished output at vector speed.
inflater::inflater() : z_(std::make_unique<z_stream_s>()) {
  if (inflateInit2(z_.get(), -MAX_WBITS) != Z_OK)
    throw std::bad_alloc();
}

inflater::~inflater() { inflateEnd(z_.get()); }

std::int64_t inflater::inflate_at_most(std::string_view in, std::string& out, std::int64_t limit) {
  if (!is_plain_zlib_header(in) || inflateReset(z_.get()) != Z_OK)
    damaged();
  z_stream& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + 2));
  z.avail_in = static_cast<uInt>(in.size() - 2);
  const auto cap = static_cast<std::size_t>(limit);
  if (out.size() < cap)
    out.resize(std::min(cap, std::max<std::size_t>(in.size() * 2, 4096)));
  std::size_t total = 0;
  char probe = 0;  // where the byte past `limit` would go
  for (;;) {
    if (total == out.size() && total < cap)
      out.resize(std::min(out.size() * 2, cap));
    const bool probing = total >= cap;
    const std::size_t room = probing ? 1 : std::min(out.size(), cap) - total;
    z.next_out = reinterpret_cast<Bytef*>(probing ? &probe : out.data() + total);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    const uInt in_before = z.avail_in;
    const uInt out_before = z.avail_out;
    // Z_FINISH: a stream that ends within this output skips zlib's copy of
    // its last 32 KB into the window.
    const int rc = ::inflate(&z, Z_FINISH);
    const std::size_t made = out_before - z.avail_out;
    if (probing && made > 0)
      return limit + 1;
    if (!probing)
      total += made;
    if (rc == Z_STREAM_END) {
      if (z.avail_in < 4 ||
          be32({reinterpret_cast<const char*>(z.next_in), 4}) != adler32(1, {out.data(), total}))
        damaged();
      return static_cast<std::int64_t>(total);
    }
    if (rc == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      damaged();
    // The input ended before the stream did, or nothing moved.
    if ((z.avail_in == 0 && z.avail_out > 0) || (z.avail_in == in_before && made == 0))
      damaged();
  }
}

}  // namespace tavik::inflate
