// Builds small game folders for tests and generators: the byte images of KEY,
// BIFF, BIFC and TLK files, and a whole folder assembled from a `game_spec`
// (resources in archives, in override/ or loose, the string tables, extra
// files such as INI files). Builders of other formats (DLG, IDS, BCS...) live
// in their own files and hand their bytes to game_spec::add.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/tlk.h"

namespace tavik::testing {

// ---- Byte images --------------------------------------------------------------------

struct key_biff_row {
  std::string file_name{};  // as stored, e.g. "data\\AREA.bif"
  std::int32_t length = 0;
  int locations = 1;
};
struct key_resource_row {
  std::string name{};  // as stored (up to 8 bytes)
  int type = 0;
  int biff_index = 0;
  int tileset_index = 0;  // from 1 for tilesets
  int file_index = 0;
};
// A KEY V1 file: header, BIFF table, archive names, resource table.
std::string key_file_bytes(const std::vector<key_biff_row>& biffs,
                           const std::vector<key_resource_row>& resources);

struct biff_member {
  std::string bytes{};
  int type = 0;
  int tile_size = 0;  // > 0: a tileset of bytes.size() / tile_size tiles
};
// A BIFF V1 file: header, file table, tileset table, then the data. File
// members keep their order among files, tilesets among tilesets.
std::string biff_file_bytes(const std::vector<biff_member>& members);
// A BIFC V1.0 file holding `biff` in chunks of at most `chunk_size` bytes.
std::string bifc_file_bytes(const std::string& biff, std::size_t chunk_size = 8192);
// A TLK V1 file.
std::string tlk_file_bytes(const std::vector<tlk::tlk_entry>& entries);
// An entry with flags 1 (text present), the text and an optional sound.
tlk::tlk_entry tlk_text(std::string text, std::string sound = "");

// ---- Game folders -------------------------------------------------------------------

enum class placement { archive, override_dir, loose };

struct resource_spec {
  std::string name{};  // as stored in the KEY; also the loose/override file name
  std::string ext{};   // e.g. "ITM"
  std::string bytes{};
  placement where = placement::archive;
  std::string archive = "data\\DEFAULT.bif";  // KEY name of the archive
  int tile_size = 0;                          // > 0: a TIS tileset
  bool in_key = true;  // archive resources only: false leaves it out of the KEY
};

struct archive_spec {
  std::string key_name{};   // as the KEY stores it
  bool compressed = false;  // BIFC
  std::size_t chunk_size = 8192;
  int locations = 1;
  // Where the file is written, relative to the game folder; default: the KEY
  // name with "\" turned into "/". Another spelling tests case folding.
  std::string path{};
  bool write = true;  // false: listed in the KEY but absent from the folder
};

struct game_spec {
  std::vector<resource_spec> resources;
  std::vector<archive_spec> archives;  // archives used but not listed here are plain BIFFs
  std::vector<tlk::tlk_entry> dialog;
  std::optional<std::vector<tlk::tlk_entry>> dialogf;
  std::map<std::string, std::string> files;  // extra files: relative path -> bytes
  // Names in the folder; a copy from Windows may spell them CHITIN.KEY,
  // Dialog.tlk, Override.
  std::string key_file = "chitin.key";
  std::string dialog_file = "dialog.tlk";
  std::string dialogf_file = "dialogf.tlk";
  std::string override_dir = "override";

  game_spec& add(std::string name, std::string ext, std::string bytes,
                 std::string archive = "data\\DEFAULT.bif");
  game_spec& add_override(std::string name, std::string ext, std::string bytes);
  game_spec& add_tileset(std::string name, std::string bytes, int tile_size,
                         std::string archive = "data\\DEFAULT.bif");
  game_spec& add_archive(archive_spec a);
  game_spec& strings(std::vector<std::string> texts);  // DIALOG.TLK of plain texts

  // Writes the folder into `dir` (which must exist). The KEY lists archives
  // in the order first used, resources in the order given.
  void build(const std::string& dir) const;
  // The KEY image alone, as build() writes it.
  std::string key_bytes() const;
};

// The numeric type code of an extension, for builders (e.g. "ITM" -> 1005).
int type_code(const std::string& ext);

}  // namespace tavik::testing
