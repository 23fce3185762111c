// The KEY index (CHITIN.KEY): which BIFF archive holds each resource and at
// which position. The game loader reads it once per run; the query tools list it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::util {
class mapped_file;
}  // namespace tavik::util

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

// The resource table of a KEY, read in place: a row is decoded when it is
// asked for, so loading a KEY of 50,000 resources costs nothing per row.
// Copies share the file's bytes.
class resource_table {
 public:
  resource_table() = default;
  // `rows`: whole 14-byte rows inside the bytes that `owner` keeps alive.
  resource_table(std::shared_ptr<const void> owner, std::string_view rows);

  std::size_t size() const { return rows_.size() / kRowSize; }
  bool empty() const { return rows_.empty(); }
  resource_entry operator[](std::size_t i) const;  // REQUIRES: i < size()
  // Row i's name as stored (up to its first NUL) and type code, without
  // building the entry; the view lives as long as this table or a copy.
  std::string_view name(std::size_t i) const;
  int type(std::size_t i) const;

  // Iterates the entries in file order, each decoded as it is reached.
  class iterator {
   public:
    using value_type = resource_entry;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const resource_table* table, std::size_t i) : table_(table), i_(i) {}
    resource_entry operator*() const { return (*table_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& other) const { return i_ == other.i_; }

   private:
    const resource_table* table_ = nullptr;
    std::size_t i_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  static constexpr std::size_t kRowSize = 14;

 private:
  std::shared_ptr<const void> owner_;
  std::string_view rows_;
};

// CHITIN.KEY layout (little-endian):
//   0  8  "KEY V1  "          16 4  offset of the BIFF table
//   8  4  BIFF entry count    20 4  offset of the resource table
//   12 4  resource count
// BIFF row (12 bytes): length 4, name offset 4, name length 2, locations 2.
// Resource row (14 bytes): name 8 (NUL-padded), type 2, locator 4.
struct key_index {
  std::vector<biff_entry> biffs;
  resource_table resources;
  // Cache of find_resource; shared by copies of the index.
  mutable std::shared_ptr<lookup_table> lookup;
};

// Decodes a KEY file and prints "[name] N BIFFs, M resources". Throws
// Failure "not a valid KEY file (wrong sig)" on a wrong signature and Failure
// when a table or a file name runs past the end; no partial index. The index
// keeps the bytes: its resource rows are read from them when asked for.
key_index load_key(std::string_view file_name, std::string bytes);
// The same over a mapped file, which the index then keeps.
key_index load_key(std::string_view file_name, std::shared_ptr<const util::mapped_file> file);

// The type code of an extension (any case). Unknown: prints "ERROR: unknown
// resource extension [EXT]" and throws Not_found.
int type_of_ext(std::string_view ext);
// The extension of a code, or "0x%X" of a code the table lacks.
std::string ext_of_type(int type);

// The first entry in file order with this type and exactly the upper-cased
// name (names stored in lower case are never found); throws Not_found.
resource_entry find_resource(const key_index& key, std::string_view name, std::string_view ext);
// Like find_resource, but nullopt when the name is not listed (an unknown
// extension still throws).
std::optional<resource_entry> find_resource_or_null(const key_index& key, std::string_view name,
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
