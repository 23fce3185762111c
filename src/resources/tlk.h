// The TLK V1 string table: DIALOG.TLK and DIALOGF.TLK. Reads and writes the
// file format, renders entries for display, and finds an existing entry equal
// to a string so that compilers reuse numbers instead of adding duplicates.
//
// A table loaded from a file keeps the file's bytes and decodes an entry only
// when it is asked for, so that loading a 100,000-string table costs one pass
// over its 26-byte headers and no copy of its texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/regex.h"

namespace tavik::util {
class out_file;
class mapped_file;
}  // namespace tavik::util

namespace tavik::tlk {

// One entry of a string table.
struct tlk_entry {
  int flags = 0;      // 16 bits
  std::string sound;  // up to 8 characters; empty when none
  int volume = 0;
  int pitch = 0;
  std::string text;  // bytes in the game's code page
  bool operator==(const tlk_entry&) const = default;
};

// A string that is to be added: the male and female texts and sounds.
// Equality is equality of all four fields.
struct string_pair {
  std::string male_text;
  std::string male_sound;
  std::string female_text;
  std::string female_sound;
  bool operator==(const string_pair&) const = default;
};

// TLK V1 layout (little-endian):
//   0 8 "TLK V1  "   8 2 language (written 0)   10 4 entry count N   14 4 string data offset S
// Entry i at 18 + 26*i: flags 2, sound 8 (NUL-padded), volume 4, pitch 4,
// text offset 4 (relative to S), text length 4.
//
// An array of entries indexed by string number. Copies are cheap (the file's
// bytes are shared) and independent of each other.
class tlk_table {
 public:
  tlk_table() = default;
  tlk_table(std::vector<tlk_entry> entries);  // NOLINT: a table is its entries
  tlk_table(std::initializer_list<tlk_entry> entries)
      : tlk_table(std::vector<tlk_entry>(entries)) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Entry i, decoded. REQUIRES: i < size().
  tlk_entry operator[](std::size_t i) const;
  tlk_entry at(std::size_t i) const;  // throws std::out_of_range
  // The text / sound of entry i without building the whole entry; the view
  // lives as long as this table (or a copy of it) is not changed.
  std::string_view text(std::size_t i) const;
  std::string sound(std::size_t i) const;
  // The sound without a copy, valid as long as `text(i)` is.
  std::string_view sound_view(std::size_t i) const;

  void set(std::size_t i, tlk_entry e);  // REQUIRES: i < size()
  void push_back(tlk_entry e);
  std::vector<tlk_entry> entries() const;
  // The bytes of the file the table was loaded from (empty for a table built
  // in memory). The text of an entry that was not changed since loading is a
  // view into them; searches may scan them at once.
  std::string_view file_bytes() const;
  // True when entry i's text is still the one loaded from the file.
  bool from_file(std::size_t i) const { return owned_entry(i) == nullptr; }
  // For a search over file_bytes(): marks every entry still loaded from the
  // file whose text contains one of `hits`, the sorted offsets (into
  // file_bytes()) of matches of `length` bytes. REQUIRES: marked.size() >= size().
  void mark_file_hits(const std::vector<std::size_t>& hits, std::size_t length,
                      std::vector<std::uint8_t>& marked) const;
  // A hint that entry i's record in the file will be read soon.
  void prefetch_record(std::size_t i) const;
  // The offset in file_bytes() where the first loaded text begins (the size
  // of the file when no entry has a text there): a search for texts need not
  // scan the header and the entry table before it.
  std::size_t file_texts_start() const;
  // The entries not loaded from the file (replaced or appended), in order.
  std::vector<std::size_t> changed_entries() const;

  // Internal: a table over the bytes of a TLK file whose entry table has
  // been checked.
  struct file_image;
  explicit tlk_table(std::shared_ptr<const file_image> image);

 private:
  const tlk_entry* owned_entry(std::size_t i) const;

  std::shared_ptr<const file_image> image_;
  std::size_t file_count_ = 0;  // entries [0, file_count_) come from image_
  std::size_t size_ = 0;
  // Replaced and appended entries; never changed once stored, so views into
  // them stay valid.
  std::deque<tlk_entry> owned_;
  std::unordered_map<std::size_t, std::size_t> replaced_;  // file entry -> owned_ position
  std::vector<std::size_t> appended_;                      // entry file_count_+k -> owned_
};

// The text index: every number of a table by its text, the highest number
// first. It is a snapshot of the table as it was when the index was made
// (later changes to the table do not show), built on the first lookup.
class text_index {
 public:
  text_index() = default;
  explicit text_index(tlk_table snapshot);
  // Every number whose text was `text`, highest first.
  std::vector<std::size_t> lookup(std::string_view text) const;
  // The same one number at a time, for a caller that stops at the first that
  // fits: the highest number whose text was `text`, then the next lower one
  // after `n`; -1 when there is none (left).
  std::int32_t highest(std::string_view text) const;
  std::int32_t next_lower(std::int32_t n) const { return next_[static_cast<std::size_t>(n)]; }

 private:
  void build() const;
  std::shared_ptr<const tlk_table> table_;
  mutable bool built_ = false;
  mutable std::vector<std::int32_t> slots_;  // open addressing: highest number per text, -1 empty
  mutable std::vector<std::int32_t> next_;   // next lower number with the same text, -1 at the end
};

// Decodes a TLK file. A wrong signature throws Failure "not a valid TLK file
// (wrong sig)". An entry whose text lies outside the data gets the empty text
// and the message "[name] error with string entry ..."; any other failure is
// reported as "ERROR unmarshaling TLK file [name]" and passed on.
tlk_table load_tlk(std::string_view file_name, std::string bytes);
// The same over a mapped file, which the table then keeps.
tlk_table load_tlk(std::string_view file_name, std::shared_ptr<const util::mapped_file> file);

// The whole file image of a table.
std::string tlk_bytes(const tlk_table& table);
// Writes the table to `out` (opened with open_for_writing), closes it and
// prints "[name] created, N string entries".
void save_tlk(const std::string& file_name, const tlk_table& table, util::out_file& out);

// "~text~" plus " [sound]" when the entry has a sound; "<Invalid Strref N>"
// outside the table.
std::string tlk_display(const tlk_table& table, std::int64_t n);
// The same into `out`, which keeps its capacity: for callers that show
// hundreds of thousands of strings.
void tlk_display_into(std::string& out, const tlk_table& table, std::int64_t n);
// The parts of what tlk_display shows, as views into the table (valid while
// `text(n)` is): the text and sound of entry n, or nothing valid outside the
// table. Two equal parts show the same text.
struct display_parts {
  bool valid = false;
  std::string_view text, sound;
  bool operator==(const display_parts&) const = default;
};
display_parts tlk_display_parts(const tlk_table& table, std::int64_t n);
// Appends what tlk_display shows for string `n`, from its parts, to `out`.
void append_display(std::string& out, const display_parts& parts, std::int64_t n);
// tlk_display without any carriage return or line feed.
std::string tlk_display_one_line(const tlk_table& table, std::int64_t n);
// The empty text without a table.
std::string tlk_display_optional(const std::optional<tlk_table>& table, std::int64_t n);

// The number of an existing entry equal to `pair` (male text and sound, and
// the female text and sound in `female` when there is one; a number beyond
// the end of `female` never matches); among equal entries the highest.
// Throws Not_found.
std::size_t find_tlk_string_indexed(const string_pair& pair, const tlk_table& table,
                                    const std::optional<tlk_table>& female,
                                    const text_index& index);
// The same, with nullopt for no such entry: a miss is ordinary for a caller
// that then adds the string.
std::optional<std::size_t> existing_tlk_string(const string_pair& pair, const tlk_table& table,
                                               const std::optional<tlk_table>& female,
                                               const text_index& index);

// The two entries of a new string: flags 7, its sound, volume and pitch 0.
std::pair<tlk_entry, tlk_entry> entries_of_string_pair(const string_pair& pair);

// What find_texts looks for: a text, found with its ASCII letters in any
// case (one vectorised scan of the file's texts, then the changed entries),
// or a compiled regular expression.
using text_search = std::variant<std::string, regex::pattern>;
// Whether `pattern`, printable ASCII without any special character of the
// expressions, may be searched as a text: its matches are then the same.
bool is_plain_text(std::string_view pattern);
// The entries whose text holds any of `searches`, in number order.
std::vector<std::size_t> find_texts(const tlk_table& table, std::span<const text_search> searches);

}  // namespace tavik::tlk
