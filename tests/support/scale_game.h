// A deterministic game at the scale of a large modded install, for the
// benchmarks: tens of thousands of resources in about a hundred archives
// (a few of them compressed) and two string tables of 100,000 strings.
//
// Each kind of resource comes from one generator function; to add a kind
// (dialogues, scripts...), write its generator in its own file and list it
// in scale_kinds() (scale_game.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavik::testing {

// A small deterministic random source (splitmix64).
class scale_random {
 public:
  explicit scale_random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A number in [low, high].
  int between(int low, int high);
  // A word of lower-case letters.
  std::string word();

 private:
  std::uint64_t state_;
};

struct scale_kind {
  std::string ext;  // e.g. "ITM"
  int count;        // how many resources of this kind
  // The bytes of resource number `index` of this kind; `strings` is the
  // size of DIALOG.TLK, for kinds that refer to strings.
  std::function<std::string(scale_random&, int index, int strings)> make;
  int tile_size = 0;  // > 0: tilesets (TIS) of that tile size
};

// Every kind the scale game holds, about 43,000 resources together.
std::vector<scale_kind> scale_kinds();

struct scale_options {
  int archives = 100;
  int compressed_archives = 4;  // the first ones become BIFC
  int strings = 100000;
  std::uint64_t seed = 20261222;
};

// Writes the game into `dir`: chitin.key, data/*.bif, dialog.tlk,
// dialogf.tlk, override/, and strings.txt (every DIALOG.TLK text, one per
// line, for text-search baselines).
void build_scale_game(const std::string& dir, const scale_options& options = {});

// The generator of a plain kind: a signature, then `size` pseudo-random
// bytes with a string number at offset 8 (as items and spells have).
std::string scale_binary(scale_random& r, const std::string& signature, int size, int strings);

}  // namespace tavik::testing
