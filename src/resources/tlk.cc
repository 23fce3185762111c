#include "resources/tlk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <variant>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/regex.h"
#include "core/stats.h"

namespace tavik::tlk {

using util::log_and_print;
using util::log_or_print;

namespace {

constexpr std::string_view kSignature = "TLK V1  ";
constexpr std::int64_t kHeaderSize = 18;
constexpr std::int64_t kEntrySize = 26;

// Little-endian reads inside the entry table, which load_tlk has checked as
// a whole (require_table): every entry lies inside `bytes`. Loading reads two
// of them per entry, so on a little-endian machine they are one plain load.
std::int32_t le32_in_table(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, bytes.data() + at, sizeof v);
  } else {
    for (std::size_t i = 0; i < 4; ++i)
      v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

struct tlk_table::file_image {
  std::shared_ptr<const void> owner;  // keeps `bytes` alive
  std::string_view bytes;
  std::int64_t strings = 0;     // S
  std::size_t count = 0;        // N, whose entries all lie inside bytes
  std::size_t texts_start = 0;  // where the first non-empty text lies

  static std::size_t at(std::size_t i) { return static_cast<std::size_t>(kHeaderSize) + 26 * i; }
  std::int32_t offset_of(std::size_t i) const { return le32_in_table(bytes, at(i) + 18); }
  std::int32_t length_of(std::size_t i) const { return le32_in_table(bytes, at(i) + 22); }
  // The text of entry i, or nullopt when it lies outside the data.
  std::optional<std::string_view> text_of(std::size_t i) const {
    const std::int64_t length = length_of(i);
    if (length == 0)
      return std::string_view();
    const std::int64_t start = strings + offset_of(i);
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (start < 0 || length < 0 || start > size || length > size - start)
      return std::nullopt;
    return bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  }
  std::string_view sound_of(std::size_t i) const {
    const std::string_view field = bytes.substr(at(i) + 2, 8);
    return field.substr(0, field.find('\0'));
  }
  tlk_entry entry(std::size_t i) const {
    const std::size_t a = at(i);
    return {.flags = util::read_le16(bytes, a),
            .sound = std::string(sound_of(i)),
            .volume = util::read_le32(bytes, a + 10),
            .pitch = util::read_le32(bytes, a + 14),
            .text = std::string(text_of(i).value_or(std::string_view()))};
  }
};

// ---- tlk_table -----------------------------------------------------------------

tlk_table::tlk_table(std::vector<tlk_entry> entries) {
  for (auto& e : entries)
    push_back(std::move(e));
}

tlk_table::tlk_table(std::shared_ptr<const file_image> image)
    : image_(std::move(image)), file_count_(image_->count), size_(file_count_) {}

const tlk_entry* tlk_table::owned_entry(std::size_t i) const {
  if (i >= file_count_)
    return &owned_[appended_[i - file_count_]];
  if (replaced_.empty())
    return nullptr;
  const auto it = replaced_.find(i);
  return it == replaced_.end() ? nullptr : &owned_[it->second];
}

tlk_entry tlk_table::operator[](std::size_t i) const {
  if (const tlk_entry* e = owned_entry(i))
    return *e;
  return image_->entry(i);
}

tlk_entry tlk_table::at(std::size_t i) const {
  if (i >= size_)
    throw std::out_of_range("tlk_table::at");
  return (*this)[i];
}

std::string_view tlk_table::text(std::size_t i) const {
  if (const tlk_entry* e = owned_entry(i))
    return e->text;
  return image_->text_of(i).value_or(std::string_view());
}

std::string tlk_table::sound(std::size_t i) const { return std::string(sound_view(i)); }

std::string_view tlk_table::sound_view(std::size_t i) const {
  if (const tlk_entry* e = owned_entry(i))
    return e->sound;
  return image_->sound_of(i);
}

void tlk_table::set(std::size_t i, tlk_entry e) {
  owned_.push_back(std::move(e));
  if (i >= file_count_)
    appended_[i - file_count_] = owned_.size() - 1;
  else
    replaced_[i] = owned_.size() - 1;
}

void tlk_table::push_back(tlk_entry e) {
  owned_.push_back(std::move(e));
  appended_.push_back(owned_.size() - 1);
  ++size_;
}

std::string_view tlk_table::file_bytes() const {
  return image_ ? image_->bytes : std::string_view();
}

void tlk_table::prefetch_record(std::size_t i) const {
  if (image_ && i < file_count_)
    __builtin_prefetch(image_->bytes.data() + file_image::at(i));
}

std::size_t tlk_table::file_texts_start() const { return image_ ? image_->texts_start : 0; }

void tlk_table::mark_file_hits(const std::vector<std::size_t>& hits, std::size_t length,
                               std::vector<std::uint8_t>& marked) const {
  if (!image_ || hits.empty())
    return;
  const file_image& f = *image_;
  const auto size = static_cast<std::int64_t>(f.bytes.size());
  const auto needle = static_cast<std::int64_t>(length);
  std::size_t cursor = 0;
  std::int64_t previous_start = 0;
  for (std::size_t i = 0; i < file_count_; ++i) {
    const std::int64_t text_length = f.length_of(i);
    if (text_length <= 0 || text_length < needle)
      continue;
    const std::int64_t start = f.strings + f.offset_of(i);
    if (start < 0 || start > size || text_length > size - start)
      continue;                  // read as the empty text
    if (start < previous_start)  // texts out of file order: look the hit up again
      cursor = static_cast<std::size_t>(
          std::lower_bound(hits.begin(), hits.end(), static_cast<std::size_t>(start)) -
          hits.begin());
    while (cursor < hits.size() && static_cast<std::int64_t>(hits[cursor]) < start)
      ++cursor;
    previous_start = start;
    if (cursor < hits.size() &&
        static_cast<std::int64_t>(hits[cursor]) + needle <= start + text_length &&
        (replaced_.empty() || replaced_.count(i) == 0))
      marked[i] = 1;
  }
}

std::vector<std::size_t> tlk_table::changed_entries() const {
  std::vector<std::size_t> out;
  for (const auto& [i, position] : replaced_)
    out.push_back(i);
  std::sort(out.begin(), out.end());
  for (std::size_t i = file_count_; i < size_; ++i)
    out.push_back(i);
  return out;
}

std::vector<tlk_entry> tlk_table::entries() const {
  std::vector<tlk_entry> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i)
    out.push_back((*this)[i]);
  return out;
}

// ---- text_index ----------------------------------------------------------------

text_index::text_index(tlk_table snapshot)
    : table_(std::make_shared<const tlk_table>(std::move(snapshot))) {}

namespace {
std::size_t hash_text(std::string_view t) { return std::hash<std::string_view>{}(t); }
}  // namespace

void text_index::build() const {
  built_ = true;
  if (!table_)
    return;
  const std::size_t n = table_->size();
  std::size_t capacity = 16;
  while (capacity < 2 * n)
    capacity *= 2;
  slots_.assign(capacity, -1);
  next_.assign(n, -1);
  std::vector<std::size_t> slot_hash(capacity);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view t = table_->text(i);
    const std::size_t h = hash_text(t);
    std::size_t s = h & (capacity - 1);
    while (slots_[s] >= 0 &&
           !(slot_hash[s] == h && table_->text(static_cast<std::size_t>(slots_[s])) == t))
      s = (s + 1) & (capacity - 1);
    next_[i] = slots_[s];
    slots_[s] = static_cast<std::int32_t>(i);
    slot_hash[s] = h;
  }
}

std::int32_t text_index::highest(std::string_view text) const {
  if (!built_)
    build();
  if (slots_.empty())
    return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash_text(text) & mask; slots_[s] >= 0; s = (s + 1) & mask)
    if (table_->text(static_cast<std::size_t>(slots_[s])) == text)
      return slots_[s];
  return -1;
}

std::vector<std::size_t> text_index::lookup(std::string_view text) const {
  std::vector<std::size_t> out;
  for (std::int32_t k = highest(text); k >= 0; k = next_lower(k))
    out.push_back(static_cast<std::size_t>(k));
  return out;
}

// ---- Reading and writing -------------------------------------------------------

namespace {

// Checks the header table and reports every entry whose text lies outside
// the data (those read as empty texts). This pass is all that loading costs
// per entry, so it reads the two fields it needs and nothing else.
void check_entries(std::string_view file_name, tlk_table::file_image& image) {
  util::require_table(image.bytes, kHeaderSize, static_cast<std::int64_t>(image.count), kEntrySize,
                      "TLK entry table");
  const auto size = static_cast<std::int64_t>(image.bytes.size());
  std::int64_t texts_start = size;
  for (std::size_t i = 0; i < image.count; ++i) {
    const std::int64_t length = image.length_of(i);
    if (length == 0)
      continue;
    const std::int64_t start = image.strings + image.offset_of(i);
    if (start >= 0 && length > 0 && start <= size && length <= size - start) {
      texts_start = std::min(texts_start, start);
      continue;
    }
    log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", std::string(file_name),
                 static_cast<int>(i), image.strings, image.offset_of(i), image.length_of(i),
                 static_cast<std::int64_t>(image.bytes.size()));
  }
  image.texts_start = static_cast<std::size_t>(texts_start);
}

tlk_table unmarshal(std::string_view file_name, std::shared_ptr<const void> owner,
                    std::string_view bytes) {
  auto image = std::make_shared<tlk_table::file_image>();
  image->count = static_cast<std::uint32_t>(util::read_le32(bytes, 10));
  image->strings = util::read_le32(bytes, 14);
  image->owner = std::move(owner);
  image->bytes = bytes;
  check_entries(file_name, *image);
  log_or_print("[%s] %d string entries\n", std::string(file_name), static_cast<int>(image->count));
  return tlk_table(std::shared_ptr<const tlk_table::file_image>(std::move(image)));
}

tlk_table load_tlk_image(std::string_view file_name, std::shared_ptr<const void> owner,
                         std::string_view bytes) {
  if (bytes.size() < kSignature.size() || bytes.substr(0, 8) != kSignature)
    throw Failure("not a valid TLK file (wrong sig)");
  return stats::stats_time("unmarshal TLK", [&] {
    try {
      return unmarshal(file_name, std::move(owner), bytes);
    } catch (const std::exception&) {
      log_and_print("ERROR unmarshaling TLK file [%s]", std::string(file_name));
      throw;
    }
  });
}

}  // namespace

tlk_table load_tlk(std::string_view file_name, std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  const std::string_view view = *owned;
  return load_tlk_image(file_name, std::move(owned), view);
}

tlk_table load_tlk(std::string_view file_name, std::shared_ptr<const util::mapped_file> file) {
  const std::string_view view = file->bytes();
  return load_tlk_image(file_name, std::move(file), view);
}

std::string tlk_bytes(const tlk_table& table) {
  const std::size_t n = table.size();
  std::size_t text_total = 0;
  for (std::size_t i = 0; i < n; ++i)
    text_total += table.text(i).size();
  std::string out;
  out.reserve(static_cast<std::size_t>(kHeaderSize + kEntrySize * static_cast<std::int64_t>(n)) +
              text_total);
  out += kSignature;
  out += util::le16_bytes(0);
  out += util::le32_bytes(static_cast<std::int32_t>(n));
  out += util::le32_bytes(
      static_cast<std::int32_t>(kHeaderSize + kEntrySize * static_cast<std::int64_t>(n)));
  std::size_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const tlk_entry e = table[i];
    out += util::le16_bytes(e.flags);
    out += util::pad_to_size(e.sound, 8);
    out += util::le32_bytes(e.volume);
    out += util::le32_bytes(e.pitch);
    out += util::le32_bytes(static_cast<std::int32_t>(offset));
    out += util::le32_bytes(static_cast<std::int32_t>(e.text.size()));
    offset += e.text.size();
  }
  for (std::size_t i = 0; i < n; ++i)
    out += table.text(i);
  return out;
}

void save_tlk(const std::string& file_name, const tlk_table& table, util::out_file& out) {
  const std::string bytes = stats::stats_time("marshal TLK", [&] { return tlk_bytes(table); });
  stats::stats_time("saving files", [&] {
    out.write(bytes);
    out.close();
  });
  log_and_print("[%s] created, %d string entries\n", file_name, static_cast<int>(table.size()));
}

// ---- Display and lookup --------------------------------------------------------

display_parts tlk_display_parts(const tlk_table& table, std::int64_t n) {
  if (n < 0 || n >= static_cast<std::int64_t>(table.size()))
    return {};
  const auto i = static_cast<std::size_t>(n);
  return {.valid = true, .text = table.text(i), .sound = table.sound_view(i)};
}

void append_display(std::string& out, const display_parts& parts, std::int64_t n) {
  if (!parts.valid) {
    out += util::format("<Invalid Strref %d>", n);
    return;
  }
  out += '~';
  out += parts.text;
  out += '~';
  if (!parts.sound.empty()) {
    out += " [";
    out += parts.sound;
    out += ']';
  }
}

void tlk_display_into(std::string& out, const tlk_table& table, std::int64_t n) {
  out.clear();
  append_display(out, tlk_display_parts(table, n), n);
}

std::string tlk_display(const tlk_table& table, std::int64_t n) {
  std::string out;
  tlk_display_into(out, table, n);
  return out;
}

std::string tlk_display_one_line(const tlk_table& table, std::int64_t n) {
  std::string out = tlk_display(table, n);
  std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
  return out;
}

std::string tlk_display_optional(const std::optional<tlk_table>& table, std::int64_t n) {
  return table ? tlk_display(*table, n) : std::string();
}

std::optional<std::size_t> existing_tlk_string(const string_pair& pair, const tlk_table& table,
                                               const std::optional<tlk_table>& female,
                                               const text_index& index) {
  for (std::int32_t k = index.highest(pair.male_text); k >= 0; k = index.next_lower(k)) {
    const auto n = static_cast<std::size_t>(k);
    if (n >= table.size() || table.sound(n) != pair.male_sound)
      continue;
    if (female && (n >= female->size() || female->text(n) != pair.female_text ||
                   female->sound(n) != pair.female_sound))
      continue;
    return n;
  }
  return std::nullopt;
}

std::size_t find_tlk_string_indexed(const string_pair& pair, const tlk_table& table,
                                    const std::optional<tlk_table>& female,
                                    const text_index& index) {
  if (const auto n = existing_tlk_string(pair, table, female, index))
    return *n;
  throw Not_found();
}

std::pair<tlk_entry, tlk_entry> entries_of_string_pair(const string_pair& pair) {
  return {
      {.flags = 7, .sound = pair.male_sound, .volume = 0, .pitch = 0, .text = pair.male_text},
      {.flags = 7, .sound = pair.female_sound, .volume = 0, .pitch = 0, .text = pair.female_text}};
}

// ---- Searching the texts --------------------------------------------------------

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// How common a byte is in game text, lower is rarer (letters by English
// frequency, blanks and vowels most common); used to pick the needle byte
// that a scan looks for first.
int commonness(char c) {
  static constexpr std::string_view kByFrequency = " etaoinshrdlcumwfgypbvkjxqz";
  const auto at = kByFrequency.find(static_cast<char>(util::to_lower(std::string_view(&c, 1))[0]));
  return at == std::string_view::npos ? 0 : static_cast<int>(kByFrequency.size() - at);
}

// Case-insensitive (ASCII) search of one literal. Candidate positions are
// those where the needle's rarest byte, the byte after it and its last byte
// all appear (either case), tested 32 or 64 positions at a time where the
// machine allows; each candidate is then checked in full. Three bytes keep
// the candidates few even in texts where the "rare" letter is common.
//
// A probe byte b passes when (b | fold) == want: for a letter, fold is 0x20
// and want its lower case, so exactly its two cases pass (no byte of 0x80 and
// above can); for any other byte, fold is 0 and want the byte itself.
class folded_literal {
 public:
  explicit folded_literal(std::string_view literal) : needle_(util::to_upper(literal)) {
    std::size_t rare = 0;
    for (std::size_t i = 1; i < needle_.size(); ++i)
      if (commonness(needle_[i]) < commonness(needle_[rare]))
        rare = i;
    if (needle_.empty())
      return;
    const std::size_t last = needle_.size() - 1;
    probes_ = {rare, rare + 1 <= last ? rare + 1 : rare, last};
    for (std::size_t k = 0; k < 3; ++k) {
      const char c = needle_[probes_[k]];
      const bool letter = c >= 'A' && c <= 'Z';
      fold_[k] = letter ? 0x20 : 0;
      want_[k] = letter ? static_cast<char>(c | 0x20) : c;
    }
  }
  std::size_t size() const { return needle_.size(); }

  // Every position at `from` or later where the literal occurs (overlapping
  // occurrences too), in increasing order. REQUIRES: size() > 0.
  std::vector<std::size_t> find_all(std::string_view hay, std::size_t from) const {
    std::vector<std::size_t> hits;
    const std::size_t n = needle_.size();
    if (hay.size() < n || from > hay.size() - n)
      return hits;
    const std::size_t last_start = hay.size() - n;
    std::size_t pos = from;
    const auto check = [&](std::size_t at) {
      if (matches_at(hay, at))
        hits.push_back(at);
    };
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    if (has_avx2())
      pos = scan_avx2(hay, pos, last_start, check);
#endif
#if defined(__SSE2__)
    pos = scan_sse2(hay, pos, last_start, check);
#endif
    for (; pos <= last_start; ++pos)
      check(pos);
    return hits;
  }

  bool occurs_in(std::string_view hay) const {
    if (needle_.empty())
      return true;
    for (std::size_t at = 0; at + needle_.size() <= hay.size(); ++at)
      if (matches_at(hay, at))
        return true;
    return false;
  }

 private:
  // The block scans test the positions pos .. pos + W - 1 at once. Every load
  // reads hay[pos + probe .. pos + probe + W - 1], inside hay while
  // pos + W - 1 <= last_start. Each returns the first position it did not
  // test, having passed every candidate before it to `check`.
#if defined(__SSE2__)
  template <typename Check>
  std::size_t scan_sse2(std::string_view hay, std::size_t pos, std::size_t last_start,
                        const Check& check) const {
    const char* data = hay.data();
    __m128i fold[3];
    __m128i want[3];
    for (int k = 0; k < 3; ++k) {
      fold[k] = _mm_set1_epi8(fold_[k]);
      want[k] = _mm_set1_epi8(want_[k]);
    }
    const auto block = [&](std::size_t at) {
      __m128i hit = _mm_set1_epi8(-1);
      for (int k = 0; k < 3; ++k) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + probes_[k]));
        hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(bytes, fold[k]), want[k]));
      }
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; pos + 15 <= last_start; pos += 16)
      for (unsigned mask = block(pos); mask != 0; mask &= mask - 1)
        check(pos + static_cast<std::size_t>(__builtin_ctz(mask)));
    return pos;
  }
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
  static bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
  }
  // 64 positions per step, one branch for both halves: most steps find no
  // candidate at all.
  template <typename Check>
  __attribute__((target("avx2"))) std::size_t scan_avx2(std::string_view hay, std::size_t pos,
                                                        std::size_t last_start,
                                                        const Check& check) const {
    const char* data = hay.data();
    __m256i fold[3];
    __m256i want[3];
    for (int k = 0; k < 3; ++k) {
      fold[k] = _mm256_set1_epi8(fold_[k]);
      want[k] = _mm256_set1_epi8(want_[k]);
    }
    const std::size_t p0 = probes_[0];
    const std::size_t p1 = probes_[1];
    const std::size_t p2 = probes_[2];
    const auto block = [&](std::size_t at) __attribute__((target("avx2"))) {
      const auto probe = [&](std::size_t p, int k) __attribute__((target("avx2"))) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + p));
        return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, fold[k]), want[k]);
      };
      const __m256i hit =
          _mm256_and_si256(_mm256_and_si256(probe(p0, 0), probe(p1, 1)), probe(p2, 2));
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    };
    for (; pos + 63 <= last_start; pos += 64) {
      std::uint64_t mask = block(pos) | (std::uint64_t{block(pos + 32)} << 32);
      for (; mask != 0; mask &= mask - 1)
        check(pos + static_cast<std::size_t>(__builtin_ctzll(mask)));
    }
    return pos;
  }
#endif
  bool matches_at(std::string_view hay, std::size_t at) const {
    for (std::size_t i = 0; i < needle_.size(); ++i)
      if (fold(hay[at + i]) != needle_[i])
        return false;
    return true;
  }
  std::string needle_;
  std::array<std::size_t, 3> probes_{};
  std::array<char, 3> fold_{};
  std::array<char, 3> want_{};
};

// Marks the entries of `table` whose text contains the literal. Texts still
// loaded from the file are found by one scan of the whole file (as a text
// search tool would scan it) and a walk of the hits; changed texts one by one.
void mark_literal(const tlk_table& table, const folded_literal& literal,
                  std::vector<std::uint8_t>& marked) {
  if (literal.size() == 0) {
    std::fill(marked.begin(), marked.end(), 1);
    return;
  }
  const std::vector<std::size_t> hits =
      literal.find_all(table.file_bytes(), table.file_texts_start());
  table.mark_file_hits(hits, literal.size(), marked);
  for (const std::size_t i : table.changed_entries())
    if (!marked[i] && literal.occurs_in(table.text(i)))
      marked[i] = 1;
}

void mark_regex(const tlk_table& table, const regex::pattern& re,
                std::vector<std::uint8_t>& marked) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (!marked[i] && re.search(table.text(i)))
      marked[i] = 1;
}

}  // namespace

// ASCII-only text: with such a pattern, case-insensitive matching folds only
// ASCII letters, so a plain folded substring search gives the same answers.
bool is_plain_text(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127 && std::string_view(".*+?[]^$\\").find(c) == std::string_view::npos;
  });
}

std::vector<std::size_t> find_texts(const tlk_table& table, std::span<const text_search> searches) {
  std::vector<std::uint8_t> marked(table.size());
  for (const text_search& search : searches) {
    if (const auto* text = std::get_if<std::string>(&search))
      mark_literal(table, folded_literal(*text), marked);
    else
      mark_regex(table, std::get<regex::pattern>(search), marked);
  }
  // The marked entries, found a machine word (or more) at a time.
  std::vector<std::size_t> found;
  const auto* const first = marked.data();
  const auto* const end = first + marked.size();
  for (const auto* p = first; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, 1, static_cast<std::size_t>(end - p)));
    if (p == nullptr)
      break;
    found.push_back(static_cast<std::size_t>(p - first));
  }
  return found;
}

}  // namespace tavik::tlk
