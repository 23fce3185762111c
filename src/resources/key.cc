/*
 * Decodes a KEY index and answers which archive holds a resource and at which position. Both
 * load_key overloads pair the bytes with an owner that keeps them alive, and load_key_image checks
 * the signature, copies out the archive rows and leaves the resource rows in place. Name lookups
 * go through a hash table that the first lookup builds and stores in the index, while the listings
 * walk the rows in file order. A lookup yields a row number, the row is decoded into an entry, and
 * the entry's archive number is checked against the archive table before it is used.
 */
#include "resources/key.h"

#include <array>
#include <unordered_set>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stats.h"

namespace tavik::key {

using util::log_and_print;
using util::log_or_print;

namespace {

// Extensions are stored in upper case, because type_of_ext upper-cases its argument before
// comparing.
struct type_row {
  const char* ext;
  int code;
};

// The array size has to match the number of rows: a surplus element would have a null ext, which
// the string comparison in type_of_ext cannot take.
constexpr std::array<type_row, 31> kTypes{{
    {"BMP", 0x0001}, {"MVE", 0x0002}, {"WAV", 0x0004}, {"WFX", 0x0005}, {"PLT", 0x0006},
    {"BAM", 0x03E8}, {"WED", 0x03E9}, {"CHU", 0x03EA}, {"TIS", 0x03EB}, {"MOS", 0x03EC},
    {"ITM", 0x03ED}, {"SPL", 0x03EE}, {"BCS", 0x03EF}, {"IDS", 0x03F0}, {"CRE", 0x03F1},
    {"ARE", 0x03F2}, {"DLG", 0x03F3}, {"2DA", 0x03F4}, {"GAM", 0x03F5}, {"STO", 0x03F6},
    {"WMP", 0x03F7}, {"EFF", 0x03F8}, {"BS", 0x03F9},  {"CHR", 0x03FA}, {"VVC", 0x03FB},
    {"VEF", 0x03FC}, {"PRO", 0x03FD}, {"BIO", 0x03FE}, {"BAH", 0x044C}, {"INI", 0x0802},
    {"SRC", 0x0803},
}};
constexpr std::size_t kTypeCount = kTypes.size();

// Eight bytes including the two trailing spaces, so the first count follows at offset 8.
constexpr std::string_view kSignature = "KEY V1  ";
constexpr std::int64_t kBiffRow = 12;
constexpr std::int64_t kResourceRow = 14;

// The name lies elsewhere in the file, so its extent is checked here, separately from the row's.
// The offset is widened through uint32 so that a value of 0x80000000 or more stays a large
// positive offset and does not turn negative.
biff_entry read_biff_entry(std::string_view bytes, std::size_t at) {
  const std::int64_t name_offset = static_cast<std::uint32_t>(util::read_le32(bytes, at + 4));
  const std::int64_t name_length = util::read_le16(bytes, at + 8);
  util::require_table(bytes, name_offset, 1, name_length, "KEY archive name");
  return {.length = util::read_le32(bytes, at),
          .file_name = util::fixed_string_at(bytes, static_cast<std::size_t>(name_offset),
                                             static_cast<std::size_t>(name_length)),
          .locations = util::read_le16(bytes, at + 10)};
}

// Unpacks the locator that pack_locator builds. For example 0x50C000 gives file_index 0 from the
// low 14 bits, tileset_index 3 from the next six and biff_index 5 from the top twelve. It is
// unsigned so that the shift by 20 brings in zeros and biff_index stays within 0 to 4095.
resource_entry read_resource_entry(std::string_view bytes, std::size_t at) {
  const auto locator = static_cast<std::uint32_t>(util::read_le32(bytes, at + 10));
  return {.name = util::fixed_string_at(bytes, at, 8),
          .type = util::read_le16(bytes, at + 8),
          .file_index = static_cast<int>(locator & 0x3fff),
          .tileset_index = static_cast<int>((locator >> 14) & 0x3f),
          .biff_index = static_cast<int>(locator >> 20)};
}

std::vector<biff_entry> read_biffs(std::string_view bytes, std::int64_t count,
                                   std::int64_t offset) {
  // Checked before the reserve, so that a damaged count fails as a bad table instead of asking for
  // a huge allocation.
  util::require_table(bytes, offset, count, kBiffRow, "KEY archive table");
  std::vector<biff_entry> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    out.push_back(read_biff_entry(bytes, static_cast<std::size_t>(offset + kBiffRow * i)));
  return out;
}

// The rows stay in the file's bytes; only their extent is checked here.
resource_table read_resources(std::shared_ptr<const void> owner, std::string_view bytes,
                              std::int64_t count, std::int64_t offset) {
  util::require_table(bytes, offset, count, kResourceRow, "KEY resource table");
  // The view is cut to exactly count rows, which is what makes resource_table::size() equal the
  // count in the header.
  return resource_table(std::move(owner),
                        bytes.substr(static_cast<std::size_t>(offset),
                                     static_cast<std::size_t>(count) * resource_table::kRowSize));
}

// Counts and offsets are unsigned in the file; going through uint32 keeps the 64-bit result from
// being negative.
std::int64_t read_count(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(util::read_le32(bytes, at));
}

}  // namespace

// ---- resource_table ------------------------------------------------------------

resource_table::resource_table(std::shared_ptr<const void> owner, std::string_view rows)
    : owner_(std::move(owner)), rows_(rows) {}

resource_entry resource_table::operator[](std::size_t i) const {
  return read_resource_entry(rows_, i * kRowSize);
}

// name() and type() run once per row when a lookup table is built or the
// rows are scanned: no library calls, and rows_ holds whole rows.
std::string_view resource_table::name(std::size_t i) const {
  // A name of all eight characters has no NUL, so the loop also stops at the end of the field.
  const std::string_view field = rows_.substr(i * kRowSize, 8);
  std::size_t n = 0;
  while (n < field.size() && field[n] != '\0')
    ++n;
  return field.substr(0, n);
}

int resource_table::type(std::size_t i) const {
  const std::size_t at = i * kRowSize + 8;
  // The bytes go through unsigned char because a plain char may be signed, and a byte of 0x80 or
  // more would then fill the upper bits with ones.
  return static_cast<unsigned char>(rows_[at]) | (static_cast<unsigned char>(rows_[at + 1]) << 8);
}

// ---- Lookups -------------------------------------------------------------------

// Open addressing over row numbers, keyed by the type code and the name
// exactly as stored (the names stay in the file's bytes); the first entry in
// file order is kept, as a scan would find it.
struct lookup_table {
  std::vector<std::uint32_t> slots;  // row + 1; 0 for an empty slot
};

namespace {

// FNV-1a over the name, with the type mixed into the starting value so that equal names of
// different types part from the first step. The final shift folds high bits into the low ones, the
// only bits slot_of keeps.
std::size_t hash_of(int type, std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325u ^ static_cast<std::uint64_t>(type);
  for (const char c : name)
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The slot of (type, name): the one that holds it, or the empty one where
// it would go.
std::size_t slot_of(const lookup_table& table, const resource_table& rows, int type,
                    std::string_view name) {
  // The slot count is a power of two, so size - 1 is a mask and the probe wraps from the last slot
  // to the first. The loop ends because lookup_of leaves at least half of the slots empty.
  const std::size_t mask = table.slots.size() - 1;
  std::size_t s = hash_of(type, name) & mask;
  for (; table.slots[s] != 0; s = (s + 1) & mask) {
    const std::size_t row = table.slots[s] - 1;
    if (rows.type(row) == type && rows.name(row) == name)
      break;
  }
  return s;
}

// Builds the table on the first call and returns the stored one afterwards. It holds row numbers
// of key.resources, so an index whose resources are replaced needs its lookup reset too.
const lookup_table& lookup_of(const key_index& key) {
  if (!key.lookup) {
    auto table = std::make_shared<lookup_table>();
    const resource_table& rows = key.resources;
    // Doubles until there are at least two slots per row: 20 rows go 16, 32, 64. An empty KEY
    // still gets 16 slots, so slot_of has an empty one to land on.
    std::size_t capacity = 16;
    while (capacity < 2 * rows.size())
      capacity *= 2;
    table->slots.assign(capacity, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t s = slot_of(*table, rows, rows.type(i), rows.name(i));
      // A taken slot means an earlier row has the same type and name; leaving it alone is what
      // lets the first entry win.
      if (table->slots[s] == 0)
        table->slots[s] = static_cast<std::uint32_t>(i + 1);
    }
    key.lookup = std::move(table);
  }
  return *key.lookup;
}

key_index load_key_image(std::string_view file_name, std::shared_ptr<const void> owner,
                         std::string_view bytes) {
  return stats::stats_time("unmarshal KEY", [&] {
    if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
      throw Failure("not a valid KEY file (wrong sig)");
    // Filled locally and returned only when both tables have passed their checks, so a throw
    // leaves no half-built index behind.
    key_index key;
    key.biffs = read_biffs(bytes, read_count(bytes, 8), read_count(bytes, 16));
    key.resources =
        read_resources(std::move(owner), bytes, read_count(bytes, 12), read_count(bytes, 20));
    log_or_print("[%s] %d BIFFs, %d resources\n", std::string(file_name),
                 static_cast<int>(key.biffs.size()), static_cast<int>(key.resources.size()));
    return key;
  });
}

}  // namespace

// The string moves into shared storage before the view is taken, since moving a short string
// afterwards could change the address of its characters.
key_index load_key(std::string_view file_name, std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // Taken in a statement of its own: the order in which arguments are evaluated is unspecified,
  // and the owner is moved from in the call below.
  const std::string_view view = *owned;
  return load_key_image(file_name, std::move(owned), view);
}

key_index load_key(std::string_view file_name, std::shared_ptr<const util::mapped_file> file) {
  const std::string_view view = file->bytes();
  return load_key_image(file_name, std::move(file), view);
}

int type_of_ext(std::string_view ext) {
  const std::string upper = util::to_upper(ext);
  for (std::size_t i = 0; i < kTypeCount; ++i)
    if (upper == kTypes[i].ext)
      return kTypes[i].code;
  log_and_print("ERROR: unknown resource extension [%s]\n", upper);
  throw Not_found();
}

// The fallback means a listing can show rows of unknown type: code 0x0999 prints as 0x999. Such a
// name does not go back through type_of_ext, which knows only the table's extensions.
std::string ext_of_type(int type) {
  for (std::size_t i = 0; i < kTypeCount; ++i)
    if (type == kTypes[i].code)
      return kTypes[i].ext;
  return util::format("0x%X", type);
}

std::optional<resource_entry> find_resource_or_null(const key_index& key, std::string_view name,
                                                    std::string_view ext) {
  const int type = type_of_ext(ext);
  const lookup_table& table = lookup_of(key);
  // The stored names are compared as they are, so the upper-casing here is what makes the caller's
  // spelling irrelevant. An absent name ends at an empty slot, whose 0 is tested before 1 is
  // subtracted.
  const std::size_t row = table.slots[slot_of(table, key.resources, type, util::to_upper(name))];
  if (row == 0)
    return std::nullopt;
  return key.resources[row - 1];
}

resource_entry find_resource(const key_index& key, std::string_view name, std::string_view ext) {
  if (auto r = find_resource_or_null(key, name, ext))
    return std::move(*r);
  throw Not_found();
}

// The pointer refers into key.biffs and is valid only while that vector is unchanged.
const std::string* archive_name_of(const key_index& key, const resource_entry& r) {
  if (r.biff_index < 0 || static_cast<std::size_t>(r.biff_index) >= key.biffs.size())
    return nullptr;
  return &key.biffs[static_cast<std::size_t>(r.biff_index)].file_name;
}

biff_location biff_of_resource(const key_index& key, std::string_view name, std::string_view ext) {
  const resource_entry r = find_resource(key, name, ext);
  const std::string* archive = archive_name_of(key, r);
  // The resource is listed but its row is unusable, so this is reported as a Failure and not as
  // the Not_found of an absent name.
  if (archive == nullptr)
    throw Failure(util::format("resource [%s.%s] names BIFF %d, beyond the %d BIFFs of the KEY",
                               r.name, util::to_upper(ext), r.biff_index,
                               static_cast<int>(key.biffs.size())));
  std::string path = *archive;
  for (char& c : path)
    if (c == '\\' || c == ':')
      c = '/';
  return {.archive = std::move(path), .file_index = r.file_index, .tileset_index = r.tileset_index};
}

void list_biffs(const key_index& key, std::FILE* channel) {
  for (const biff_entry& b : key.biffs)
    util::channel_printf(channel, "[%s]\t%9d bytes, %3d locations\n", b.file_name, b.length,
                         b.locations);
}

void list_files(const key_index& key, std::FILE* channel) {
  std::string out;
  const resource_table& rows = key.resources;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += rows.name(i);
    out += '.';
    out += ext_of_type(rows.type(i));
    out += '\n';
  }
  util::write_channel(channel, out);
}

namespace {
// An archive name as --biff compares it: upper case, every "\\", ":" and
// "/" one separator, so data/Dialog.bif names the KEY's data\\DIALOG.BIF.
std::string archive_match_key(std::string_view name) {
  std::string k = util::to_upper(name);
  for (char& c : k)
    if (c == '\\' || c == ':')
      c = '/';
  return k;
}
}  // namespace

void list_biff_contents(const key_index& key, std::FILE* channel,
                        const std::vector<std::string>& names) {
  std::unordered_set<std::string> wanted;
  for (const std::string& name : names)
    wanted.insert(archive_match_key(name));
  // Matching is done once per archive, so the loop over the resources needs only an index and no
  // string work.
  std::vector<bool> chosen(key.biffs.size());
  for (std::size_t i = 0; i < key.biffs.size(); ++i)
    chosen[i] = wanted.count(archive_match_key(key.biffs[i].file_name)) > 0;
  for (const resource_entry& r : key.resources) {
    // The null test has to come first: it rejects an archive number outside the table before that
    // number indexes chosen.
    if (archive_name_of(key, r) == nullptr || !chosen[static_cast<std::size_t>(r.biff_index)])
      continue;
    const std::string ext = ext_of_type(r.type);
    util::channel_printf(channel, "[%s] contains %8s.%3s at index %d\n",
                         key.biffs[static_cast<std::size_t>(r.biff_index)].file_name, r.name, ext,
                         ext == "TIS" ? r.tileset_index : r.file_index);
  }
}

std::vector<std::string> all_resource_names(const key_index& key) {
  std::vector<std::string> out;
  out.reserve(key.resources.size());
  for (const resource_entry& r : key.resources)
    out.push_back(r.name + "." + ext_of_type(r.type));
  return out;
}

// The inverse of read_resource_entry: archive 5, tileset 3, file 0 gives 0x50C000. The two lower
// fields are masked to their widths, while biff_index has to be within 0 to 4095, as higher bits
// are shifted out.
std::uint32_t pack_locator(int biff_index, int tileset_index, int file_index) {
  return (static_cast<std::uint32_t>(biff_index) << 20) |
         ((static_cast<std::uint32_t>(tileset_index) & 0x3f) << 14) |
         (static_cast<std::uint32_t>(file_index) & 0x3fff);
}

}  // namespace tavik::key
