/*
 * Assembles the byte images of KEY, BIFF, BIFC and TLK files and writes whole game folders from
 * them. The adders of game_spec only collect resources; nothing is numbered until lay_out assigns
 * each archived resource its archive and its index there. build and key_bytes both start from
 * lay_out and archive_image, which keeps the KEY they produce the same. The numbering in lay_out
 * and the member order in biff_file_bytes have to match, since a KEY row finds its resource by
 * index and not by name.
 */
#include "support/game_builder.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tavik::testing {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Cuts `s` to `n` bytes or pads it with NULs, so the field takes exactly `n` bytes whatever its
// input.
void put_fixed(std::string& out, const std::string& s, std::size_t n) {
  std::string field = s.substr(0, std::min(s.size(), n));
  field.resize(n, '\0');
  out += field;
}

// Creates missing parent folders and replaces an existing file. A failed open needs no check of
// its own: the write then fails too and the test below throws.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f)
    throw std::runtime_error("cannot write " + path.string());
}

// Turns a KEY name into a relative path: "data\AREA.bif" becomes "data/AREA.bif". A colon also
// becomes a slash.
std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\' || c == ':')
      c = '/';
  return s;
}

}  // namespace

// Ignores the case of `ext`, so "itm" and "ITM" both give 1005. An unknown extension throws, which
// stops a mistyped one from reaching an image.
int type_code(const std::string& ext) {
  static const std::map<std::string, int> codes{
      {"BMP", 1},    {"MVE", 2},    {"WAV", 4},    {"WFX", 5},    {"PLT", 6},    {"BAM", 1000},
      {"WED", 1001}, {"CHU", 1002}, {"TIS", 1003}, {"MOS", 1004}, {"ITM", 1005}, {"SPL", 1006},
      {"BCS", 1007}, {"IDS", 1008}, {"CRE", 1009}, {"ARE", 1010}, {"DLG", 1011}, {"2DA", 1012},
      {"GAM", 1013}, {"STO", 1014}, {"WMP", 1015}, {"EFF", 1016}, {"BS", 1017},  {"CHR", 1018},
      {"VVC", 1019}, {"VEF", 1020}, {"PRO", 1021}, {"BIO", 1022}, {"BAH", 1100}, {"INI", 2050},
      {"SRC", 2051}};
  std::string upper = ext;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto it = codes.find(upper);
  if (it == codes.end())
    throw std::runtime_error("type_code: unknown extension " + ext);
  return it->second;
}

std::string key_file_bytes(const std::vector<key_biff_row>& biffs,
                           const std::vector<key_resource_row>& resources) {
  // The header is 24 bytes: the 8-byte signature and four 32-bit fields. Each BIFF row below takes
  // 12: two 32-bit and two 16-bit fields.
  const std::uint32_t biff_table = 24;
  std::uint32_t names_at = biff_table + 12 * static_cast<std::uint32_t>(biffs.size());
  std::string names;
  std::string table;
  for (const key_biff_row& b : biffs) {
    put32(table, static_cast<std::uint32_t>(b.length));
    // Name offsets count from the start of the file. With two archives the names start at 24 + 24
    // = 48; if the first is "data\AREA.bif", 13 characters and a NUL, the second name is at 62.
    put32(table, names_at + static_cast<std::uint32_t>(names.size()));
    // The stored length includes the terminating NUL.
    put16(table, static_cast<unsigned>(b.file_name.size() + 1));
    put16(table, static_cast<unsigned>(b.locations));
    names += b.file_name;
    names += '\0';
  }
  const std::uint32_t resource_table = names_at + static_cast<std::uint32_t>(names.size());
  std::string out = "KEY V1  ";
  put32(out, static_cast<std::uint32_t>(biffs.size()));
  put32(out, static_cast<std::uint32_t>(resources.size()));
  put32(out, biff_table);
  put32(out, resource_table);
  out += table;
  out += names;
  for (const key_resource_row& r : resources) {
    put_fixed(out, r.name, 8);
    put16(out, static_cast<unsigned>(r.type));
    // Packs the locator: archive index from bit 20, tileset index in the six bits from 14, file
    // index in the low 14. Archive 1 with file 2 gives 0x00100002; archive 1 with tileset 1 gives
    // 0x00104000. The masks keep an oversized index from spilling into its neighbour.
    put32(out, (static_cast<std::uint32_t>(r.biff_index) << 20) |
                   ((static_cast<std::uint32_t>(r.tileset_index) & 0x3f) << 14) |
                   (static_cast<std::uint32_t>(r.file_index) & 0x3fff));
  }
  return out;
}

std::string biff_file_bytes(const std::vector<biff_member>& members) {
  // Splits the members by kind without copying their bytes. The pointers refer to `members`, which
  // outlives them here.
  std::vector<const biff_member*> files, tilesets;
  for (const biff_member& m : members)
    (m.tile_size > 0 ? tilesets : files).push_back(&m);
  const std::uint32_t table = 20;
  // Data starts after the 20-byte header and both tables, whose rows take 16 bytes for a file and
  // 20 for a tileset. One file and one tileset put it at 56.
  std::uint32_t data_at = table + 16 * static_cast<std::uint32_t>(files.size()) +
                          20 * static_cast<std::uint32_t>(tilesets.size());
  std::string out = "BIFFV1  ";
  put32(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(tilesets.size()));
  put32(out, table);
  std::string data;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The row's id is the file's position among files, the same number lay_out gives as
    // file_index.
    put32(out, static_cast<std::uint32_t>(i));
    put32(out, data_at + static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(files[i]->bytes.size()));
    put16(out, static_cast<unsigned>(files[i]->type));
    put16(out, 0);
    data += files[i]->bytes;
  }
  for (std::size_t i = 0; i < tilesets.size(); ++i) {
    const biff_member& t = *tilesets[i];
    // Tilesets count from 1 and sit in the same bits as in a KEY locator, so the first has id
    // 0x4000. This matches the tileset_index from lay_out.
    put32(out, static_cast<std::uint32_t>((i + 1) << 14));
    put32(out, data_at + static_cast<std::uint32_t>(data.size()));
    // The division is safe from zero because only members with a positive tile_size land in this
    // list. Bytes beyond the last whole tile are written but not counted.
    put32(out, static_cast<std::uint32_t>(t.bytes.size() / static_cast<std::size_t>(t.tile_size)));
    put32(out, static_cast<std::uint32_t>(t.tile_size));
    put16(out, static_cast<unsigned>(t.type));
    put16(out, 0);
    data += t.bytes;
  }
  return out + data;
}

// Each chunk is compressed by itself and preceded by its unpacked and packed sizes. With 8192-byte
// chunks, 20000 bytes become chunks of 8192, 8192 and 3616. `chunk_size` must be at least 1,
// because the loop advances by it.
std::string bifc_file_bytes(const std::string& biff, std::size_t chunk_size) {
  std::string out = "BIFCV1.0";
  put32(out, static_cast<std::uint32_t>(biff.size()));
  for (std::size_t at = 0; at < biff.size(); at += chunk_size) {
    const std::size_t n = std::min(chunk_size, biff.size() - at);
    // compress needs room for the worst case. It then sets packed_size to the length really used,
    // and the string is cut to that before its size is written.
    uLongf packed_size = compressBound(static_cast<uLong>(n));
    std::string packed(packed_size, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                 reinterpret_cast<const Bytef*>(biff.data() + at), static_cast<uLong>(n)) != Z_OK)
      throw std::runtime_error("compress failed");
    packed.resize(packed_size);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(packed.size()));
    out += packed;
  }
  return out;
}

std::string tlk_file_bytes(const std::vector<tlk::tlk_entry>& entries) {
  std::string out = "TLK V1  ";
  put16(out, 0);
  put32(out, static_cast<std::uint32_t>(entries.size()));
  // Texts start after an 18-byte header and 26 bytes for each entry.
  put32(out, static_cast<std::uint32_t>(18 + 26 * entries.size()));
  std::string data;
  for (const tlk::tlk_entry& e : entries) {
    put16(out, static_cast<unsigned>(e.flags));
    put_fixed(out, e.sound, 8);
    put32(out, static_cast<std::uint32_t>(e.volume));
    put32(out, static_cast<std::uint32_t>(e.pitch));
    // Text offsets count from the start of the text area, not of the file, so no base is added
    // here as it is in the KEY and BIFF tables.
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(e.text.size()));
    data += e.text;
  }
  return out + data;
}

tlk::tlk_entry tlk_text(std::string text, std::string sound) {
  return {.flags = 1, .sound = std::move(sound), .volume = 0, .pitch = 0, .text = std::move(text)};
}

// ---- game_spec ------------------------------------------------------------------------

game_spec& game_spec::add(std::string name, std::string ext, std::string bytes,
                          std::string archive) {
  resources.push_back({.name = std::move(name),
                       .ext = std::move(ext),
                       .bytes = std::move(bytes),
                       .archive = std::move(archive)});
  return *this;
}

game_spec& game_spec::add_override(std::string name, std::string ext, std::string bytes) {
  resources.push_back({.name = std::move(name),
                       .ext = std::move(ext),
                       .bytes = std::move(bytes),
                       .where = placement::override_dir});
  return *this;
}

game_spec& game_spec::add_tileset(std::string name, std::string bytes, int tile_size,
                                  std::string archive) {
  resources.push_back({.name = std::move(name),
                       .ext = "TIS",
                       .bytes = std::move(bytes),
                       .archive = std::move(archive),
                       .tile_size = tile_size});
  return *this;
}

game_spec& game_spec::add_archive(archive_spec a) {
  archives.push_back(std::move(a));
  return *this;
}

// Replaces the whole table, including entries set earlier. The position of a text is its string
// number, from 0.
game_spec& game_spec::strings(std::vector<std::string> texts) {
  dialog.clear();
  for (auto& t : texts)
    dialog.push_back(tlk_text(std::move(t)));
  return *this;
}

namespace {

// The numbering shared by build and key_bytes. The biff_index of a row is an index into both
// `archives` and `members`.
struct layout {
  std::vector<archive_spec> archives;             // in KEY order
  std::vector<std::vector<biff_member>> members;  // per archive
  std::vector<key_resource_row> rows;
};

layout lay_out(const game_spec& plan) {
  layout l;
  // Listed archives come first, in their own order, even when no resource uses them. Others follow
  // in the order resources first name them.
  l.archives = plan.archives;
  // Finds an archive by its exact KEY name and appends a plain one when there is none. The name is
  // compared with case, so "data\A.bif" and "DATA\A.bif" are two archives.
  const auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < l.archives.size(); ++i)
      if (l.archives[i].key_name == name)
        return i;
    l.archives.push_back({.key_name = name});
    return l.archives.size() - 1;
  };
  std::vector<int> file_counts, tileset_counts;
  for (const resource_spec& r : plan.resources) {
    if (r.where != placement::archive)
      continue;
    const std::size_t a = index_of(r.archive);
    // index_of may just have added an archive, so the lists kept per archive have to grow before
    // they are indexed.
    l.members.resize(l.archives.size());
    file_counts.resize(l.archives.size());
    tileset_counts.resize(l.archives.size());
    l.members[a].push_back({.bytes = r.bytes, .type = type_code(r.ext), .tile_size = r.tile_size});
    key_resource_row row{
        .name = r.name, .type = type_code(r.ext), .biff_index = static_cast<int>(a)};
    // Files count from 0 and tilesets from 1, each in its own sequence. An ITM, a TIS and an SPL
    // in one archive get file 0, tileset 1 and file 1.
    if (r.tile_size > 0)
      row.tileset_index = ++tileset_counts[a];
    else
      row.file_index = file_counts[a]++;
    // A resource left out of the KEY is still stored and counted, so the indices of later
    // resources stay right.
    if (r.in_key)
      l.rows.push_back(row);
  }
  // Gives an empty member list to archives when no archived resource made the lists grow. The
  // callers index `members` for every archive.
  l.members.resize(l.archives.size());
  return l;
}

std::string archive_image(const archive_spec& a, const std::vector<biff_member>& members) {
  const std::string biff = biff_file_bytes(members);
  return a.compressed ? bifc_file_bytes(biff, a.chunk_size) : biff;
}

}  // namespace

// The KEY stores the size of each archive file, after compression if it is compressed, so every
// image has to be built even though none is written.
std::string game_spec::key_bytes() const {
  const layout l = lay_out(*this);
  std::vector<key_biff_row> biffs;
  for (std::size_t i = 0; i < l.archives.size(); ++i)
    biffs.push_back(
        {.file_name = l.archives[i].key_name,
         .length = static_cast<std::int32_t>(archive_image(l.archives[i], l.members[i]).size()),
         .locations = l.archives[i].locations});
  return key_file_bytes(biffs, l.rows);
}

void game_spec::build(const std::string& dir) const {
  const std::filesystem::path root(dir);
  const layout l = lay_out(*this);
  std::vector<key_biff_row> biffs;
  for (std::size_t i = 0; i < l.archives.size(); ++i) {
    const archive_spec& a = l.archives[i];
    const std::string image = archive_image(a, l.members[i]);
    biffs.push_back({.file_name = a.key_name,
                     .length = static_cast<std::int32_t>(image.size()),
                     .locations = a.locations});
    // An archive that is not written keeps its KEY row and length, which gives a KEY that refers
    // to an absent file.
    if (a.write)
      write_bytes(root / (a.path.empty() ? slashes(a.key_name) : a.path), image);
  }
  write_bytes(root / key_file, key_file_bytes(biffs, l.rows));
  write_bytes(root / dialog_file, tlk_file_bytes(dialog));
  if (dialogf)
    write_bytes(root / dialogf_file, tlk_file_bytes(*dialogf));
  for (const resource_spec& r : resources) {
    if (r.where == placement::override_dir)
      write_bytes(root / override_dir / (r.name + "." + r.ext), r.bytes);
    else if (r.where == placement::loose)
      write_bytes(root / (r.name + "." + r.ext), r.bytes);
  }
  // The override folder exists even when no resource was placed in it.
  std::filesystem::create_directories(root / override_dir);
  // Extra files come last, so one with the path of a file written above replaces it.
  for (const auto& [path, bytes] : files)
    write_bytes(root / path, bytes);
}

}  // namespace tavik::testing
