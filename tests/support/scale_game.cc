/*
 * Fills a game_spec with pseudo-random resources and strings, then has it built on disk. One
 * scale_random, seeded from the options, is handed to each generator in turn, so adding, dropping
 * or moving a single draw changes the content that is drawn after it. Archives are planned first,
 * resources are dealt out to them, and the strings come last, although the string numbers inside
 * resources already rely on options.strings.
 */
#include "support/scale_game.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/dialogue_gen.h"
#include "support/game_builder.h"
#include "support/scale_scripts.h"

namespace tavik::testing {

// The state advances by a fixed step and the shifts and multiplications mix a copy of it. Unsigned
// overflow wraps by definition, so a seed gives the same sequence on every platform.
std::uint64_t scale_random::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Both ends are included: between(8, 22) adds a remainder of 0 to 14 to 8. low must not exceed
// high. Equal bounds still use up one draw.
int scale_random::between(int low, int high) {
  return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
}

std::string scale_random::word() {
  // The 16 entries must match the modulus below. One to three syllables give words of 2 to 9
  // letters.
  static const char* const kSyllables[] = {"an",  "dra", "el", "gor", "ith", "ka", "lor", "mi",
                                           "nor", "os",  "ra", "sul", "th",  "ur", "va",  "xen"};
  std::string w;
  for (int i = between(1, 3); i > 0; --i)
    w += kSyllables[next() % 16];
  return w;
}

std::string scale_binary(scale_random& r, const std::string& signature, int size, int strings) {
  std::string out = signature;
  // strings must be at least 1, or the range is empty.
  const auto strref = static_cast<std::uint32_t>(r.between(0, strings - 1));
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((strref >> (8 * i)) & 0xff);
  // The mask keeps filler bytes in 0 to 63, so the data is random but does not use the full byte
  // range.
  while (static_cast<int>(out.size()) < size)
    out += static_cast<char>(r.next() & 0x3f);
  // Matters only when size is smaller than the signature plus the four string-number bytes, which
  // are then cut.
  out.resize(static_cast<std::size_t>(size));
  return out;
}

namespace {

std::string make_item(scale_random& r, int, int strings) {
  return scale_binary(r, "ITM V1  ", r.between(114, 600), strings);
}
std::string make_spell(scale_random& r, int, int strings) {
  return scale_binary(r, "SPL V1  ", r.between(114, 800), strings);
}
std::string make_creature(scale_random& r, int, int strings) {
  return scale_binary(r, "CRE V1.0", r.between(700, 2000), strings);
}
std::string make_area(scale_random& r, int, int strings) {
  return scale_binary(r, "AREAV1.0", r.between(1000, 6000), strings);
}
std::string make_sound(scale_random& r, int, int strings) {
  return scale_binary(r, "RIFF....", r.between(2000, 12000), strings);
}
std::string make_animation(scale_random& r, int, int strings) {
  return scale_binary(r, "BAM V1  ", r.between(500, 4000), strings);
}
std::string make_table(scale_random& r, int, int) {
  std::string out = "2DA V1.0\r\n*\r\n";
  for (int row = r.between(5, 40); row > 0; --row)
    out += r.word() + " " + std::to_string(r.between(0, 999)) + "\r\n";
  return out;
}
std::string make_tileset(scale_random& r, int, int) {
  // The length has to stay a multiple of the tile size that scale_kinds gives for TIS, 5120.
  std::string out(static_cast<std::size_t>(r.between(1, 4) * 5120), '\0');
  for (char& c : out)
    c = static_cast<char>(r.next() & 0x0f);
  return out;
}

// Dialogues of realistic shape (tests/support/dialogue_gen), named as
// resource_name names them.
std::string make_dialogue(scale_random&, int index, int strings) {
  return generated_dialogue(scale_dialogue_options(strings), index);
}

}  // namespace

std::vector<scale_kind> scale_kinds() {
  return {
      {"ITM", 9000, make_item},
      {"SPL", 6000, make_spell},
      {"CRE", 6000, make_creature},
      {"ARE", 1500, make_area},
      {"WAV", 9000, make_sound},
      {"BAM", 7000, make_animation},
      {"2DA", 1000, make_table},
      {"TIS", 500, make_tileset, 5120},
      {"DLG", kScaleDialogues, make_dialogue},
      {"BCS", kScaleScripts, make_scale_script},
  };
}

namespace {

std::string string_text(scale_random& r, int index) {
  std::string t;
  const int words = r.between(8, 22);
  for (int i = 0; i < words; ++i) {
    if (i > 0)
      t += ' ';
    t += r.word();
  }
  // Puts a known phrase into strings 0, 7, 14 and so on, whatever words were drawn.
  if (index % 7 == 0)
    t += " of the Sword Coast";
  t += '.';
  return t;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f)
    throw std::runtime_error("cannot write " + path.string());
}

// Number 42 of ITM becomes IT100042. Names stay distinct within a kind below index 900000; from
// there the number has seven digits and the cut makes it repeat.
std::string resource_name(const std::string& ext, int index) {
  // Eight characters at most: a prefix from the extension and a number.
  return ext.substr(0, 2) + std::to_string(100000 + index).substr(0, 6);
}

}  // namespace

void build_scale_game(const std::string& dir, const scale_options& options) {
  scale_random r(options.seed);
  game_spec plan;
  for (int i = 0; i < options.archives; ++i) {
    archive_spec a{.key_name = "data\\Scale" + std::to_string(100 + i) + ".bif"};
    a.compressed = i < options.compressed_archives;
    a.chunk_size = 65536;
    plan.add_archive(a);
  }
  int serial = 0;
  for (const scale_kind& kind : scale_kinds()) {
    for (int i = 0; i < kind.count; ++i, ++serial) {
      // serial runs on across kinds, so each kind is spread over the archives in rotation: with
      // 100 archives, resource 205 goes to the archive at index 5. There must be at least one
      // archive.
      const std::string& archive =
          plan.archives[static_cast<std::size_t>(serial % options.archives)].key_name;
      std::string bytes = kind.make(r, i, options.strings);
      if (kind.tile_size > 0)
        plan.add_tileset(resource_name(kind.ext, i), std::move(bytes), kind.tile_size, archive);
      else
        plan.add(resource_name(kind.ext, i), kind.ext, std::move(bytes), archive);
    }
  }
  add_scale_script_tables(plan);
  std::string all_texts;
  std::vector<tlk::tlk_entry> female;
  for (int i = 0; i < options.strings; ++i) {
    // Every fifth string gets a sound name; with 100,000 strings the longest is SND99995, eight
    // characters.
    tlk::tlk_entry e = tlk_text(string_text(r, i), i % 5 == 0 ? "SND" + std::to_string(i) : "");
    all_texts += e.text + "\n";
    // The female entry keeps the sound and takes a newly drawn text. Both this copy and the line
    // for strings.txt must be taken before e is moved away.
    tlk::tlk_entry f = e;
    f.text = string_text(r, i);
    plan.dialog.push_back(std::move(e));
    female.push_back(std::move(f));
  }
  plan.dialogf = std::move(female);
  std::filesystem::create_directories(dir);
  plan.build(dir);
  write_bytes(std::filesystem::path(dir) / "strings.txt", all_texts);
}

}  // namespace tavik::testing
