/*
 * Loads two inputs of the same kind, finds where they differ and writes the result as text to the
 * caller's channel. The compare functions do the loading and writing, while byte_patches and
 * string_table_patches build their text from data already in memory. Both sides are loaded before
 * anything goes to the channel, so a failed load leaves no half result there. Only the translation
 * comparison catches failures, per pair of files and around its directory walk; the others let
 * them reach the caller.
 */
#include "cli/compare.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "cli/decompile.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/paths.h"
#include "core/stats.h"
#include "dialogue/d_emitter.h"
#include "dialogue/dlg.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"

namespace tavik::compare {
namespace {

void append_number(std::string& out, std::int64_t n, int base = 10) {
  // 24 characters hold any 64-bit number in base 10 (at most 20 with the sign) or 16; base 2 could
  // need 65.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, n, base);
  out.append(buffer, r.ptr);
}

dlg::dlg load_dialogue(load::game& g, const std::string& name) {
  const auto [base, ext] = util::split_resource_name(name);
  const load::resource r = load::load_resource(g, true, base, ext);
  return dlg::load_dlg(util::base_name(base), r.bytes);
}

// The status of `path`; throws Sys_error when it cannot be examined.
struct stat status_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw Sys_error(path + ": " + std::strerror(errno));
  return st;
}

// False means the path exists but is something else; a path that cannot be examined throws
// instead.
bool is_regular(const std::string& path) { return S_ISREG(status_of(path).st_mode); }

std::vector<dparser::tra_entry> parse_tra(const std::string& file) {
  const std::string text = util::read_source_file(file);
  dlexer::d_lexer lexer(text);
  // Declared after the lexer, so it is destroyed before the lexer it points to.
  parsing::context_guard guard(file, &lexer);
  std::vector<dparser::tra_entry> entries =
      stats::stats_time("parsing .TRA files", [&] { return dparser::parse_tra_file(lexer); });
  util::log_or_print("[%s] parsed (%d translation strings)\n", file, entries.size());
  return entries;
}

// unique_ptr calls this only for a non-null handle, so a failed opendir never reaches closedir.
struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// ---- Bytes ------------------------------------------------------------------------

std::string byte_comment(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  // The parameter is unsigned, so bytes from 0x80 up fail this test; as a signed char, 0xe9 would
  // be negative and get escaped.
  if (byte < 0x20 || byte == 0x7f)
    return util::format("\\x%02x", byte);
  return std::string(1, static_cast<char>(byte));
}

// Builds one line per differing byte: from "abc" to "aXc" gives "WRITE_BYTE 1 88 // 0x58 == 'X'".
// Bytes past the end of the shorter image get no line, so compare_bytes turns unequal lengths away
// first.
std::string byte_patches(const std::string& from_path, const std::string& to_path,
                         std::string_view from, std::string_view to) {
  std::string out = util::format("\t// patches to turn [%s] into [%s]\n", from_path, to_path);
  const std::size_t n = std::min(from.size(), to.size());
  std::size_t i = 0;
  while (i < n) {
    // Equal stretches are skipped a block at a time.
    const auto [a, b] = std::mismatch(from.begin() + static_cast<std::ptrdiff_t>(i),
                                      from.begin() + static_cast<std::ptrdiff_t>(n),
                                      to.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<std::size_t>(a - from.begin());
    // When no difference is left, mismatch stops at n, and to[n] may lie past the end.
    if (i >= n)
      break;
    const auto byte = static_cast<unsigned char>(to[i]);
    out += "\tWRITE_BYTE ";
    append_number(out, static_cast<std::int64_t>(i));
    out += ' ';
    append_number(out, byte);
    out += " // 0x";
    append_number(out, byte, 16);
    out += " == '";
    out += byte_comment(byte);
    out += "'\n";
    // Steps past the patched byte; without it mismatch would stop at the same place forever.
    ++i;
  }
  return out;
}

void compare_bytes(const std::string& from_path, const std::string& to_path, std::FILE* channel) {
  const std::string from = util::load_file(from_path);
  const std::string to = util::load_file(to_path);
  if (from.size() != to.size()) {
    util::log_and_print("[%s] is %d bytes while [%s] is %d bytes\n", from_path, from.size(),
                        to_path, to.size());
    return;
  }
  util::write_channel(channel, byte_patches(from_path, to_path, from, to));
}

// ---- Dialogues ----------------------------------------------------------------------

void compare_dialogues(load::game& g, const std::string& from_name, const std::string& to_name,
                       std::FILE* channel) {
  const dlg::dlg from = load_dialogue(g, from_name);
  const dlg::dlg to = load_dialogue(g, to_name);
  d_emitter::emit_d_replace(channel, from, to, decompile::game_strings(g));
}

// ---- String tables --------------------------------------------------------------------

std::string quoted_text(std::string_view text) {
  // A text a~b is put between double quotes, and an empty text comes out as ~~.
  if (text.find('~') == std::string_view::npos)
    return "~" + std::string(text) + "~";
  if (text.find('"') == std::string_view::npos)
    return "\"" + std::string(text) + "\"";
  util::log_and_print(
      "WARNING: the text [%s] holds both ~ and \": it cannot be quoted to parse back\n", text);
  return "~" + std::string(text) + "~";
}

std::string string_table_patches(const tlk::tlk_table& from, const tlk::tlk_table& to) {
  const std::size_t n = std::min(from.size(), to.size());
  std::vector<std::size_t> changed;
  // Texts alone decide; an entry that differs only in its sound adds no line.
  for (std::size_t i = 0; i < n; ++i)
    if (from.text(i) != to.text(i))
      changed.push_back(i);
  std::string out = "// TP2 File\n";
  // Both loops walk the same list, so each STRING_SET has its TRA entry: a changed entry 5 gives
  // "STRING_SET 5 @1000005" here and a line starting "@1000005 =" below.
  for (const std::size_t i : changed)
    out += util::format("\tSTRING_SET %d @%d\n", i, i + 1000000);
  out += "\n// TRA File\n";
  for (const std::size_t i : changed)
    out += util::format("@%d = %s [%s]\n", i + 1000000, quoted_text(to.text(i)), to.sound(i));
  return out;
}

void compare_string_tables(const std::string& from_path, const std::string& to_path,
                           std::FILE* channel) {
  const tlk::tlk_table from = tlk::load_tlk(from_path, util::map_file(from_path));
  const tlk::tlk_table to = tlk::load_tlk(to_path, util::map_file(to_path));
  // The warning bypasses the channel, so a channel directed to a file holds only the patch text.
  if (from.size() != to.size())
    util::write_channel(stdout, util::format("WARNING: %s has %d entries, %s has %d entries\n",
                                             from_path, from.size(), to_path, to.size()));
  util::write_channel(channel, string_table_patches(from, to));
}

// ---- Translations ------------------------------------------------------------------------

void compare_translation_files(const std::string& from_file, const std::string& to_file,
                               std::FILE* channel) {
  try {
    const std::vector<dparser::tra_entry> from = parse_tra(from_file);
    const std::vector<dparser::tra_entry> to = parse_tra(to_file);
    std::set<std::int32_t> present;
    for (const dparser::tra_entry& e : to)
      present.insert(e.number);
    std::vector<std::int32_t> missing;
    for (const dparser::tra_entry& e : from)
      if (!present.contains(e.number))
        missing.push_back(e.number);
    // The order of the first file is lost here, and a number that occurs twice among its entries
    // is listed twice: entries 3, 1, 3, 2 against a second file with only 2 give 1 3 3.
    std::sort(missing.begin(), missing.end());
    if (missing.empty()) {
      util::channel_printf(channel, "\nAll Strings in [%s] are also in [%s]\n", from_file, to_file);
      return;
    }
    std::string out = util::format("\nStrings in [%s] that are not in [%s]:\n", from_file, to_file);
    for (const std::int32_t n : missing)
      out += util::format(" %7d", n);
    out += "\n\n";
    util::write_channel(channel, out);
  } catch (const std::exception& e) {
    util::write_channel(
        stdout, util::format("Skipping [%s] and [%s] : %s\n", from_file, to_file, failure_text(e)));
  }
}

void compare_translations(const std::string& from_path, const std::string& to_path,
                          std::FILE* channel) {
  // Stands outside the try below, so the exception for a bad from_path reaches the caller.
  if (is_regular(from_path)) {
    compare_translation_files(from_path, to_path, channel);
    return;
  }
  const std::unique_ptr<DIR, dir_closer> dir(opendir(from_path.c_str()));
  if (!dir)
    return;
  try {
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      const std::string from = from_path + "/" + name;
      // Leaves out ".", ".." and subdirectories. Names that exist only under to_path are never
      // visited, and an entry that cannot be examined throws and ends the walk.
      if (is_regular(from))
        compare_translation_files(from, to_path + "/" + name, channel);
    }
  } catch (const std::exception&) {
    // A failure outside a pair ends the walk; the run goes on.
  }
}

}  // namespace tavik::compare
