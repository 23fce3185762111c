// BIFF archives: the plain BIFF V1 archive, read in place, and the compressed
// BIFC V1.0 archive, decompressed once per run into a temporary plain archive
// ("Tavik_XXXXXX.BIFF" in $TEMP) that is deleted at process exit. The game
// loader opens each archive on first use and keeps it for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/files.h"

namespace tavik::biff {

// BIFF V1 layout (little-endian):
//   0 8 "BIFFV1  "   8 4 file entry count F   12 4 tileset count T   16 4 table offset O
// File row at O + 16*i: locator 4, data offset 4, data size 4, type 2, unused 2.
// Tileset row at O + 16*F + 20*i: locator 4, data offset 4, tile count 4,
// tile size 4, type 2, unused 2.
// BIFC V1.0: "BIFCV1.0", total size 4 (unused), then chunks up to the end of
// the file: uncompressed size 4, compressed size 4, zlib data.
struct biff_file_entry {
  std::int32_t locator = 0;
  std::int32_t offset = 0;
  std::int32_t size = 0;
  int type = 0;
};

struct biff_tileset_entry {
  std::int32_t locator = 0;
  std::int32_t offset = 0;
  std::int32_t tile_count = 0;
  std::int32_t tile_size = 0;
  int type = 0;
};

struct open_file;  // a read-only descriptor, closed when the last copy goes

struct biff_archive {
  std::shared_ptr<open_file> file;  // the plain archive (the temporary one for BIFC)
  std::int64_t file_size = 0;
  std::vector<biff_file_entry> files;
  std::vector<biff_tileset_entry> tilesets;
  std::string name;  // the path it was opened by (the BIFC path for a BIFC)
};

// An invalid argument to a primitive; shown as Invalid_argument("what").
struct Invalid_argument : error {
  using error::error;
  std::string text() const override;
};

// Opens an archive and reads its tables (only the table region). Throws
// Failure "BIFF file signature unsupported: XXXXXXXX", "BIFC decompression
// error" and others; every failure is reported as "ERROR: BIFF [path] cannot
// be loaded: ..." first.
biff_archive load_biff(const std::string& path);

// Removes every temporary archive now, printing "[name] removing temp file"
// for each, as process exit does. The archives that used them must be gone
// or unused. For processes that load many archives (fuzzing).
void remove_temp_files();

// The bytes of file entry `index` (from 0); reports "ERROR: BIFF [name]:
// unable to extract file N" and throws on any failure.
std::string extract_file(const biff_archive& archive, int index);
// The raw tiles of tileset entry `index` (from 0): tile count * tile size
// bytes, no header.
std::string extract_tileset(const biff_archive& archive, int index);

// The zlib stream in bytes[offset, offset+length), decompressed. Throws
// Invalid_argument "Gz.uncompress" for a range outside the data and Failure
// "uncompress" for a damaged stream.
std::string uncompress(std::string_view bytes, std::int64_t offset, std::int64_t length);

// Decompresses the image of a whole BIFC file (read from `path`), passing
// the plain archive to `sink` chunk by chunk; the view is valid only during
// the call. Throws as load_biff does for a bad chunk. Used by load_biff and
// the benchmarks.
void decompress_bifc(const std::string& path, std::string_view bifc,
                     const std::function<void(std::string_view)>& sink);

}  // namespace tavik::biff
