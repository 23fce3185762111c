#include "cli/queries.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/outcome.h"
#include "core/paths.h"
#include "core/regex.h"
#include "core/stats.h"

namespace tavik::queries {

using util::log_and_print;

namespace {

// A pattern an option gives, compiled (case-insensitive). A bad one is
// reported and fails the run, and the option goes on without it.
std::optional<regex::pattern> compile_option_pattern(const std::string& p) {
  try {
    return regex::pattern::compile(p, true);
  } catch (const regex::Bad_pattern& e) {
    log_and_print("ERROR: bad regular expression [%s]: %s\n", p, e.reason);
    outcome::note_failure();
    return std::nullopt;
  }
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '#';
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A pattern of name characters and "." (any byte but a line feed) only; such a
// pattern is matched without the regular-expression engine.
bool is_simple(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return is_name_char(c) || c == '.'; });
}

bool simple_prefix_match(std::string_view pattern, std::string_view text) {
  if (text.size() < pattern.size())
    return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '.' ? text[i] == '\n' : fold(pattern[i]) != fold(text[i]))
      return false;
  }
  return true;
}

}  // namespace

std::string literal_prefix(std::string_view pattern) {
  if (pattern.find("\\|") != std::string_view::npos)
    return "";
  std::string prefix;
  for (const char c : pattern) {
    if (c == '*' || c == '?') {
      if (!prefix.empty())
        prefix.pop_back();
      break;
    }
    if (!is_name_char(c))
      break;
    prefix += fold(c);
  }
  return prefix;
}

// ---- Strings -----------------------------------------------------------------------

void show_strings(const load::game& g, const std::deque<std::int64_t>& numbers) {
  for (const std::int64_t n : numbers) {
    if (n < 0 || n >= static_cast<std::int64_t>(g.dialog.size()))
      outcome::note_failure();  // shown as <Invalid Strref N>
    const std::string male = tlk::tlk_display(g.dialog, n);
    const std::string female = tlk::tlk_display_optional(g.dialogf, n);
    if (female.empty() || female == male)
      util::channel_printf(stdout, "String #%d is %s\n", n, male);
    else
      util::channel_printf(stdout, "String #%d is %s (MALE)\nString #%d is %s (FEMALE)\n", n, male,
                           n, female);
  }
}

namespace {
// Appends "String #I is ~TEXT~ [SOUND]\n" (no brackets without a sound),
// the number written by hand: this runs once per match.
void append_display_line(std::string& out, std::size_t i, std::string_view text,
                         const std::string& sound) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + i % 10);
    i /= 10;
  } while (i != 0);
  const auto number = static_cast<std::size_t>(end - p);
  const std::size_t at = out.size();
  const std::size_t extra = sound.empty() ? 0 : sound.size() + 3;
  out.resize(at + 8 + number + 5 + text.size() + 2 + extra);
  char* o = out.data() + at;
  const auto put = [&o](std::string_view piece) {
    std::memcpy(o, piece.data(), piece.size());
    o += piece.size();
  };
  put("String #");
  put(std::string_view(p, number));
  put(" is ~");
  put(text);
  put("~");
  if (!sound.empty()) {
    put(" [");
    put(sound);
    put("]");
  }
  put("\n");
}

void prefetch_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += 64)
    __builtin_prefetch(text.data() + at);
}
}  // namespace

void find_strings(const load::game& g, const std::deque<std::string>& patterns) {
  // Every pattern is compiled first, so that a bad one fails before any output.
  std::vector<tlk::text_search> searches;
  for (const std::string& p : patterns) {
    if (tlk::is_plain_text(p))
      searches.emplace_back(p);
    else if (auto re = compile_option_pattern(p))
      searches.emplace_back(std::move(*re));
  }
  const std::vector<std::size_t> found = tlk::find_texts(g.dialog, searches);
  // Written in pieces of about 64 KB: one buffer, reused. The scan has long
  // left the matched texts out of the cache: fetching them a few entries
  // ahead lets those reads overlap instead of waiting for each in turn.
  constexpr std::size_t kAhead = 8;
  for (std::size_t j = 0; j < std::min(2 * kAhead, found.size()); ++j)
    g.dialog.prefetch_record(found[j]);
  for (std::size_t j = 0; j < std::min(kAhead, found.size()); ++j)
    prefetch_text(g.dialog.text(found[j]));
  std::string out;
  out.reserve(1 << 17);
  for (std::size_t j = 0; j < found.size(); ++j) {
    const std::size_t i = found[j];
    if (j + 2 * kAhead < found.size())
      g.dialog.prefetch_record(found[j + 2 * kAhead]);
    if (j + kAhead < found.size())
      prefetch_text(g.dialog.text(found[j + kAhead]));
    append_display_line(out, i, g.dialog.text(i), g.dialog.sound(i));
    if (out.size() >= (1 << 16)) {
      util::write_channel(stdout, out);
      out.clear();
    }
  }
  util::write_channel(stdout, out);
}

// ---- Archive search ----------------------------------------------------------------

namespace {

std::string matched_text(const load::game& g, const std::string& bytes, std::int64_t offset) {
  if (offset < 0)
    throw Failure("negative name offset");
  const std::int64_t n = util::read_le32(bytes, static_cast<std::size_t>(offset));
  if (n < 0 || n >= static_cast<std::int64_t>(g.dialog.size()))
    return util::format("<Invalid Strref %d>", n);
  return std::string(g.dialog.text(static_cast<std::size_t>(n)));
}

}  // namespace

void search_biff_resources(load::game& g, std::FILE* channel, const std::deque<std::string>& types,
                           const std::deque<std::string>& patterns,
                           std::optional<std::int64_t> name_offset) {
  if (types.empty() != patterns.empty()) {
    log_and_print("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
    return;
  }
  if (types.empty())
    return;
  std::set<int> codes;
  for (const std::string& t : types)
    codes.insert(key::type_of_ext(util::to_upper(t)));
  std::vector<regex::pattern> regexes;
  for (const std::string& p : patterns)
    if (auto re = compile_option_pattern(p))
      regexes.push_back(std::move(*re));
  const std::size_t depth = stats::running_depth();
  for (const key::resource_entry& r : g.key.resources) {
    if (codes.count(r.type) == 0)
      continue;
    try {
      const std::string ext = key::ext_of_type(r.type);
      // Silent: a name the KEY lists but the lookup cannot find (stored in
      // lower case) is skipped like any other resource that fails.
      load::settings().quiet_missing = true;
      std::string bytes;
      try {
        bytes = load::load_resource(g, false, r.name, ext).bytes;
      } catch (...) {
        load::settings().quiet_missing = false;
        throw;
      }
      load::settings().quiet_missing = false;
      if (std::none_of(regexes.begin(), regexes.end(),
                       [&](const regex::pattern& p) { return p.search(bytes).has_value(); }))
        continue;
      const std::string* biff = key::archive_name_of(g.key, r);
      const std::string archive = biff ? *biff : std::string();
      if (name_offset)
        util::channel_printf(channel, "%8s.%3s in [%s] matches [%s]\n", r.name, ext, archive,
                             matched_text(g, bytes, *name_offset));
      else
        util::channel_printf(channel, "%8s.%3s in [%s] matches\n", r.name, ext, archive);
    } catch (const std::exception&) {
      // A resource that cannot be handled is skipped without a message.
      stats::unwind_to(depth);
    }
  }
}

// ---- Extraction --------------------------------------------------------------------

namespace {

// A KEY name that would leave the output directory ("a/b", "..\\x", "..").
bool leaves_directory(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
         name.find(':') != std::string_view::npos || name.find("..") != std::string_view::npos;
}

// Where a name given on the command line goes below the output directory:
// its path in "/" form without "." parts; nullopt for a name that would
// leave the directory (absolute, with a drive, or ".." above it).
std::optional<std::vector<std::string>> output_path_of(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      if (parts.empty())
        return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  if (parts.empty())
    return std::nullopt;
  return parts;
}

// out_dir/NAME for a KEY name; for a command-line name, its path kept below
// out_dir, the folders on the way created.
std::string output_file_of(const std::string& out_dir, const std::string& name, bool from_key) {
  const auto refuse = [&name] {
    return Failure("[" + name + "] would be written outside the output directory");
  };
  if (from_key) {
    if (leaves_directory(name))
      throw refuse();
    return out_dir + "/" + name;
  }
  const auto parts = output_path_of(name);
  if (!parts)
    throw refuse();
  std::string path = out_dir;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    path += "/" + (*parts)[i];
    util::make_directory(path);
  }
  return path + "/" + parts->back();
}

void extract_one(load::game& g, const std::string& out_dir, const std::string& name,
                 bool from_key) {
  const std::size_t depth = stats::running_depth();
  try {
    const std::string path = output_file_of(out_dir, name, from_key);
    const auto [base, ext] = util::split_resource_name(util::to_upper(name));
    load::settings().quiet_missing = true;
    load::resource r;
    try {
      r = load::load_resource(g, true, base, ext);
    } catch (...) {
      load::settings().quiet_missing = false;
      throw;
    }
    load::settings().quiet_missing = false;
    stats::stats_time("saving files", [&] {
      auto out = util::open_for_writing(path, true);
      out->write(r.bytes);
      out->close();
    });
    log_and_print("[%s] %d bytes, created from [%s]\n", path,
                  static_cast<std::int64_t>(r.bytes.size()), r.source);
  } catch (const std::exception& e) {
    stats::unwind_to(depth);
    outcome::note_failure();
    util::channel_printf(stdout, "[%s] %s\n", name, failure_text(e));
  }
}

// The KEY names ("NAME.EXT") sorted by their upper-cased form, for prefix
// lookups. A sort key packs the first 16 bytes of that form (the whole of
// an 8-byte name and its extension) into two integers, so that sorting the
// tens of thousands of names of a game compares integers, not strings.
class name_index {
 public:
  explicit name_index(const key::key_index& key) : rows_(key.resources) {
    std::unordered_map<int, std::string> ext_of;  // a game has few types
    upper_.reserve(rows_.size());
    sorted_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto [ext, fresh] = ext_of.try_emplace(rows_.type(i));
      if (fresh)
        ext->second = key::ext_of_type(rows_.type(i));
      std::string upper = util::to_upper(rows_.name(i));
      upper += '.';
      upper += util::to_upper(ext->second);
      sorted_.push_back(sort_key_of(upper, i));
      upper_.push_back(std::move(upper));
    }
    std::sort(sorted_.begin(), sorted_.end(), [this](const sort_key& a, const sort_key& b) {
      if (a.high != b.high || a.low != b.low)
        return a.high != b.high ? a.high < b.high : a.low < b.low;
      const int order = upper_[a.row].compare(upper_[b.row]);  // past 16 bytes
      return order != 0 ? order < 0 : a.row < b.row;
    });
  }
  // KEY positions of the names that start with `prefix` (upper-cased), in KEY order.
  std::vector<std::size_t> starting_with(const std::string& prefix) const {
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), prefix,
        [this](const sort_key& k, const std::string& p) { return upper_[k.row] < p; });
    std::vector<std::size_t> out;
    for (; it != sorted_.end() && upper_[it->row].compare(0, prefix.size(), prefix) == 0; ++it)
      out.push_back(it->row);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The name at KEY position `i` as the KEY spells it.
  std::string name(std::size_t i) const {
    return std::string(rows_.name(i)) + "." + key::ext_of_type(rows_.type(i));
  }

 private:
  struct sort_key {
    std::uint64_t high = 0;  // bytes 0-7, the first in the top byte
    std::uint64_t low = 0;   // bytes 8-15; both padded with zero bytes
    std::size_t row = 0;
  };
  static sort_key sort_key_of(std::string_view upper, std::size_t row) {
    sort_key k;
    k.row = row;
    for (std::size_t i = 0; i < 16 && i < upper.size(); ++i) {
      const std::uint64_t byte = static_cast<unsigned char>(upper[i]);
      (i < 8 ? k.high : k.low) |= byte << (56 - 8 * (i % 8));
    }
    return k;
  }

  const key::resource_table& rows_;
  std::vector<std::string> upper_;  // by KEY position
  std::vector<sort_key> sorted_;
};

}  // namespace

void extract_resources(load::game& g, const std::string& out_dir,
                       const std::deque<std::string>& patterns) {
  if (!util::is_directory(out_dir))
    throw Failure("the output directory [" + out_dir + "] does not exist");
  const name_index index(g.key);
  // Nothing but the extraction itself changes the folders it reads and
  // writes meanwhile, and its own writes reach the listings: each folder is
  // looked at once, not once per name.
  const util::steady_listings steady;
  for (const std::string& p : patterns) {
    std::function<bool(const std::string&)> matches;
    if (is_simple(p)) {
      matches = [&p](const std::string& name) { return simple_prefix_match(p, name); };
    } else if (auto compiled = compile_option_pattern(p)) {
      auto re = std::make_shared<regex::pattern>(std::move(*compiled));
      matches = [re](const std::string& name) { return re->match_at(name, 0).has_value(); };
    } else {
      continue;
    }
    bool used = false;
    for (const std::size_t i : index.starting_with(literal_prefix(p))) {
      const std::string name = index.name(i);
      if (!matches(name))
        continue;
      used = true;
      extract_one(g, out_dir, name, true);
    }
    if (!used)
      extract_one(g, out_dir, p, false);
  }
}

namespace {

// With --game the user named the folder: when none of the named folders has
// a CHITIN.KEY, one error names them, instead of the default search list.
void require_named_game(const std::vector<std::string>& dirs) {
  std::string names;
  for (const std::string& dir : dirs) {
    if (util::file_size(util::resolve_case(dir + "/chitin.key")) > 0)
      return;
    names += (names.empty() ? "[" : ", [") + dir + "]";
  }
  throw Failure("no CHITIN.KEY in the game folder " + names + " that --game names");
}

}  // namespace

load::game load_configured_game(const cli::run_config& cfg) {
  if (!cfg.no_game && !cfg.game_dirs.empty())
    require_named_game(cfg.game_dirs);
  load::reset_game_dirs();
  for (auto it = cfg.game_dirs.rbegin(); it != cfg.game_dirs.rend(); ++it)
    load::add_game_dir(*it);
  for (const std::string& dir : cfg.search_path)
    load::add_search_path(dir);
  if (cfg.tlk_in)
    load::set_tlkin(*cfg.tlk_in);
  if (cfg.ftlk_in)
    load::set_ftlkin(*cfg.ftlk_in);
  load::settings().name_offset = cfg.biff_name_offset;
  return cfg.no_game ? load::load_null_game() : load::load_game();
}

void merge_and_write_tables(load::game& g, const cli::run_config& cfg, commit::batch& outputs) {
  for (const std::string& name : cfg.tlk_merge)
    load::merge_tlk(g, name);
  // Backups have ended by now, but a table replaced under --backup must
  // still be backed up first: the old DIALOG.TLK is the user's data.
  if (cfg.backup_dir)
    util::set_plain_backup_dir(*cfg.backup_dir);
  try {
    if (cfg.tlk_out)
      load::write_dialog(g, *cfg.tlk_out, outputs);
    if (cfg.ftlk_out)
      load::write_dialogf(g, *cfg.ftlk_out, outputs);
  } catch (...) {
    util::end_backups();
    throw;
  }
  util::end_backups();
}

void run_queries(load::game& g, const cli::run_config& cfg) {
  if (!cfg.strings.empty())
    show_strings(g, cfg.strings);
  if (!cfg.strfind.empty())
    find_strings(g, cfg.strfind);
  if (cfg.list_biffs)
    key::list_biffs(g.key, cfg.text_out);
  if (cfg.list_files)
    key::list_files(g.key, cfg.text_out);
  if (!cfg.biffs.empty())
    key::list_biff_contents(g.key, cfg.text_out, {cfg.biffs.begin(), cfg.biffs.end()});
  if (!cfg.biff_types.empty() || !cfg.biff_patterns.empty())
    search_biff_resources(g, cfg.text_out, cfg.biff_types, cfg.biff_patterns,
                          load::settings().name_offset);
  if (!cfg.biff_get.empty())
    extract_resources(g, cfg.out_dir, cfg.biff_get);
}

}  // namespace tavik::queries
