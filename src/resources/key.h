// The KEY index (CHITIN.KEY): which BIFF archive holds each resource and at
// which position. The game loader reads it once per run; the query tools list it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::key {

// One archive of the BIFF table.
struct biff_entry {
  std::int32_t length = 0;  // archive size in bytes
  std::string file_name;    // as stored, e.g. "data\\AREA000A.bif"
  int locations = 0;        // 16-bit location flags
};

// One resource of the resource table. The locator splits into biff_index
// (bits 20-31), tileset_index (bits 14-19, counted from 1) and file_index
// (bits 0-13).
struct resource_entry {
  std::string name;  // up to 8 characters, as stored
  int type = 0;      // 16-bit type code
  int file_index = 0;
  int tileset_index = 0;
  int biff_index = 0;
};

struct lookup_table;  // (type, name) -> first entry, built on first use

// CHITIN.KEY layout (little-endian):
//   0  8  "KEY V1  "          16 4  offset of the BIFF table
//   8  4  BIFF entry count    20 4  offset of the resource table
//   12 4  resource count
// BIFF row (12 bytes): length 4, name offset 4, name length 2, locations 2.
// Resource row (14 bytes): name 8 (NUL-padded), type 2, locator 4.
struct key_index {
  std::vector<biff_entry> biffs;
  std::vector<resource_entry> resources;
  // Cache of find_resource; shared by copies of the index.
  mutable std::shared_ptr<lookup_table> lookup;
};

// Decodes a whole KEY file and prints "[name] N BIFFs, M resources". Throws
// Failure "not a valid KEY file (wrong sig)" on a wrong signature and Failure
// when a table or a file name runs past the end; no partial index.
key_index load_key(std::string_view file_name, std::string_view bytes);

// The type code of an extension (any case). Unknown: prints "ERROR: unknown
// resource extension [EXT]" and throws Not_found.
int type_of_ext(std::string_view ext);
// The extension of a code, or "0x%X" of a code the table lacks.
std::string ext_of_type(int type);

// The first entry in file order with this type and exactly the upper-cased
// name (names stored in lower case are never found); throws Not_found.
const resource_entry& find_resource(const key_index& key, std::string_view name,
                                    std::string_view ext);
// Like find_resource, but nullopt when the name is not listed (an unknown
// extension still throws).
const resource_entry* find_resource_or_null(const key_index& key, std::string_view name,
                                            std::string_view ext);

struct biff_location {
  std::string archive;  // the KEY's file name with "\" and ":" turned into "/"
  int file_index = 0;
  int tileset_index = 0;
};
// Where a resource lives; throws Not_found when the KEY lacks it, Failure
// when its archive number lies outside the BIFF table.
biff_location biff_of_resource(const key_index& key, std::string_view name, std::string_view ext);

// The query-tool listings, to `channel`, in file order.
void list_biffs(const key_index& key, std::FILE* channel);
void list_files(const key_index& key, std::FILE* channel);
// `names`: archive file names in any case, with "/" or "\\" separators.
void list_biff_contents(const key_index& key, std::FILE* channel,
                        const std::vector<std::string>& names);
// "NAME.EXT" of every resource, name as stored, in file order.
std::vector<std::string> all_resource_names(const key_index& key);

// The archive file name of a resource entry as stored, or nullptr when its
// archive number lies outside the BIFF table.
const std::string* archive_name_of(const key_index& key, const resource_entry& r);

// Encoding, for writers of KEY files (tests, generators).
std::uint32_t pack_locator(int biff_index, int tileset_index, int file_index);

}  // namespace tavik::key
