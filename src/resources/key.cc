#include "resources/key.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/stats.h"

namespace tavik::key {

using util::log_and_print;
using util::log_or_print;

namespace {

struct type_row {
  const char* ext;
  int code;
};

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

constexpr std::string_view kSignature = "KEY V1  ";
constexpr std::int64_t kBiffRow = 12;
constexpr std::int64_t kResourceRow = 14;

biff_entry read_biff_entry(std::string_view bytes, std::size_t at) {
  const std::int64_t name_offset = static_cast<std::uint32_t>(util::read_le32(bytes, at + 4));
  const std::int64_t name_length = util::read_le16(bytes, at + 8);
  util::require_table(bytes, name_offset, 1, name_length, "KEY archive name");
  return {.length = util::read_le32(bytes, at),
          .file_name = util::fixed_string_at(bytes, static_cast<std::size_t>(name_offset),
                                             static_cast<std::size_t>(name_length)),
          .locations = util::read_le16(bytes, at + 10)};
}

resource_entry read_resource_entry(std::string_view bytes, std::size_t at) {
  const auto locator = static_cast<std::uint32_t>(util::read_le32(bytes, at + 10));
  return {.name = util::fixed_string_at(bytes, at, 8),
          .type = util::read_le16(bytes, at + 8),
          .file_index = static_cast<int>(locator & 0x3fff),
          .tileset_index = static_cast<int>((locator >> 14) & 0x3f),
          .biff_index = static_cast<int>(locator >> 20)};
}

// `count` rows of `row` bytes from `offset`, each decoded by `read_row`;
// the whole table is checked before any row is read.
template <typename Entry>
std::vector<Entry> read_table(std::string_view bytes, std::int64_t count, std::int64_t offset,
                              std::int64_t row, std::string_view what,
                              Entry (*read_row)(std::string_view, std::size_t)) {
  util::require_table(bytes, offset, count, row, what);
  std::vector<Entry> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    out.push_back(read_row(bytes, static_cast<std::size_t>(offset + row * i)));
  return out;
}

std::vector<biff_entry> read_biffs(std::string_view bytes, std::int64_t count,
                                   std::int64_t offset) {
  return read_table(bytes, count, offset, kBiffRow, "KEY archive table", read_biff_entry);
}

std::vector<resource_entry> read_resources(std::string_view bytes, std::int64_t count,
                                           std::int64_t offset) {
  return read_table(bytes, count, offset, kResourceRow, "KEY resource table", read_resource_entry);
}

std::int64_t read_count(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(util::read_le32(bytes, at));
}

}  // namespace

// Keyed by the type code and the name exactly as stored; the first entry in
// file order is kept, as a scan would find it.
struct lookup_table {
  std::unordered_map<std::string, std::size_t> first;
};

namespace {

std::string lookup_key(int type, std::string_view name) {
  std::string k = util::le16_bytes(type);
  k += name;
  return k;
}

const lookup_table& lookup_of(const key_index& key) {
  if (!key.lookup) {
    auto table = std::make_shared<lookup_table>();
    table->first.reserve(key.resources.size());
    for (std::size_t i = 0; i < key.resources.size(); ++i)
      table->first.emplace(lookup_key(key.resources[i].type, key.resources[i].name), i);
    key.lookup = std::move(table);
  }
  return *key.lookup;
}

}  // namespace

key_index load_key(std::string_view file_name, std::string_view bytes) {
  return stats::stats_time("unmarshal KEY", [&] {
    if (bytes.size() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
      throw Failure("not a valid KEY file (wrong sig)");
    key_index key;
    key.biffs = read_biffs(bytes, read_count(bytes, 8), read_count(bytes, 16));
    key.resources = read_resources(bytes, read_count(bytes, 12), read_count(bytes, 20));
    log_or_print("[%s] %d BIFFs, %d resources\n", std::string(file_name),
                 static_cast<int>(key.biffs.size()), static_cast<int>(key.resources.size()));
    return key;
  });
}

int type_of_ext(std::string_view ext) {
  const std::string upper = util::to_upper(ext);
  for (std::size_t i = 0; i < kTypeCount; ++i)
    if (upper == kTypes[i].ext)
      return kTypes[i].code;
  log_and_print("ERROR: unknown resource extension [%s]\n", upper);
  throw Not_found();
}

std::string ext_of_type(int type) {
  for (std::size_t i = 0; i < kTypeCount; ++i)
    if (type == kTypes[i].code)
      return kTypes[i].ext;
  return util::format("0x%X", type);
}

const resource_entry* find_resource_or_null(const key_index& key, std::string_view name,
                                            std::string_view ext) {
  const int type = type_of_ext(ext);
  const lookup_table& table = lookup_of(key);
  const auto it = table.first.find(lookup_key(type, util::to_upper(name)));
  return it == table.first.end() ? nullptr : &key.resources[it->second];
}

const resource_entry& find_resource(const key_index& key, std::string_view name,
                                    std::string_view ext) {
  if (const resource_entry* r = find_resource_or_null(key, name, ext))
    return *r;
  throw Not_found();
}

const std::string* archive_name_of(const key_index& key, const resource_entry& r) {
  if (r.biff_index < 0 || static_cast<std::size_t>(r.biff_index) >= key.biffs.size())
    return nullptr;
  return &key.biffs[static_cast<std::size_t>(r.biff_index)].file_name;
}

biff_location biff_of_resource(const key_index& key, std::string_view name, std::string_view ext) {
  const resource_entry& r = find_resource(key, name, ext);
  const std::string* archive = archive_name_of(key, r);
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
  for (const resource_entry& r : key.resources) {
    out += r.name;
    out += '.';
    out += ext_of_type(r.type);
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
  std::vector<bool> chosen(key.biffs.size());
  for (std::size_t i = 0; i < key.biffs.size(); ++i)
    chosen[i] = wanted.count(archive_match_key(key.biffs[i].file_name)) > 0;
  for (const resource_entry& r : key.resources) {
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

std::uint32_t pack_locator(int biff_index, int tileset_index, int file_index) {
  return (static_cast<std::uint32_t>(biff_index) << 20) |
         ((static_cast<std::uint32_t>(tileset_index) & 0x3f) << 14) |
         (static_cast<std::uint32_t>(file_index) & 0x3fff);
}

}  // namespace tavik::key
