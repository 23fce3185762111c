// zlib streams inflated into memory: the chunks of compressed archives and
// the one-shot decompression of the archive tools. One inflater serves one
// stream after another; it checks each stream's Adler-32 itself, with
// vector instructions where the processor has them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace tavik::inflate {

class inflater {
 public:
  // Throws std::bad_alloc when zlib cannot set up its state.
  inflater();
  ~inflater();
  // Owns zlib's state: neither copied nor moved.
  inflater(const inflater&) = delete;
  inflater& operator=(const inflater&) = delete;

  // Inflates the zlib stream `in` into `out` (resized to hold the result,
  // growing geometrically from about twice the input), keeping at most
  // `limit` bytes: once the stream has given more, the rest is not even
  // inflated. Returns the decompressed length, or limit + 1 when there was
  // more. Throws Failure "uncompress" for a damaged or incomplete stream
  // (its header, its data or its checksum).
  std::int64_t inflate_at_most(std::string_view in, std::string& out, std::int64_t limit);

 private:
  std::unique_ptr<z_stream_s> z_;
};

// The Adler-32 checksum of `bytes` continued from `adler` (1 for a new
// stream), as zlib's adler32 computes it.
std::uint32_t adler32(std::uint32_t adler, std::string_view bytes);

}  // namespace tavik::inflate
