#include "cli/queries.h"

#include <algorithm>
#include <functional>
#include <set>

#include "core/regex.h"
#include "core/stats.h"
#include "core/util.h"

namespace tavik::queries {

using util::log_and_print;

namespace {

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

// ASCII-only text: with such a pattern, case-insensitive matching folds only
// ASCII letters, so a plain folded substring search gives the same answers.
bool is_plain_literal(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127 && std::string_view(".*+?[]^$\\").find(c) == std::string_view::npos;
  });
}

// A case-insensitive finder: a folded substring search for plain literals,
// the regular-expression engine otherwise.
class text_finder {
 public:
  explicit text_finder(const std::string& pattern) {
    if (is_plain_literal(pattern)) {
      literal_ = util::to_upper(pattern);
      searcher_.emplace(literal_.begin(), literal_.end(), fold_hash{}, fold_equal{});
    } else {
      regex_ = regex::pattern::compile(pattern, true);
    }
  }
  bool found_in(std::string_view text) const {
    if (regex_)
      return regex_->search(text).has_value();
    if (literal_.empty())
      return true;
    return std::search(text.begin(), text.end(), *searcher_) != text.end();
  }

 private:
  struct fold_hash {
    std::size_t operator()(char c) const { return static_cast<unsigned char>(fold(c)); }
  };
  struct fold_equal {
    bool operator()(char a, char b) const { return fold(a) == fold(b); }
  };
  std::string literal_;
  std::optional<
      std::boyer_moore_horspool_searcher<std::string::const_iterator, fold_hash, fold_equal>>
      searcher_;
  std::optional<regex::pattern> regex_;
};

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
    const std::string male = tlk::tlk_display(g.dialog, n);
    const std::string female = tlk::tlk_display_optional(g.dialogf, n);
    if (female.empty() || female == male)
      util::channel_printf(stdout, "String #%d is %s\n", n, male);
    else
      util::channel_printf(stdout, "String #%d is %s (MALE)\nString #%d is %s (FEMALE)\n", n, male,
                           n, female);
  }
}

void find_strings(const load::game& g, const std::deque<std::string>& patterns) {
  std::vector<text_finder> finders;
  for (const std::string& p : patterns)
    finders.emplace_back(p);
  std::string out;
  for (std::size_t i = 0; i < g.dialog.size(); ++i) {
    const std::string_view text = g.dialog.text(i);
    if (std::any_of(finders.begin(), finders.end(),
                    [&](const text_finder& f) { return f.found_in(text); }))
      out += util::format("String #%d is %s\n", static_cast<std::int64_t>(i),
                          tlk::tlk_display(g.dialog, static_cast<std::int64_t>(i)));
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
    regexes.push_back(regex::pattern::compile(p, true));
  for (const key::resource_entry& r : g.key.resources) {
    if (codes.count(r.type) == 0)
      continue;
    try {
      const std::string ext = key::ext_of_type(r.type);
      const std::string bytes = load::load_resource(g, false, r.name, ext).bytes;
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
    }
  }
}

// ---- Extraction --------------------------------------------------------------------

namespace {

// A name that would leave the output directory ("a/b", "..\x", "..").
bool leaves_directory(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
         name.find(':') != std::string_view::npos || name.find("..") != std::string_view::npos;
}

void extract_one(load::game& g, const std::string& out_dir, const std::string& name) {
  try {
    if (leaves_directory(name))
      throw Failure("[" + name + "] would be written outside the output directory");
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
    const std::string path = out_dir + "/" + name;
    stats::stats_time("saving files", [&] {
      auto out = util::open_for_writing(path, true);
      out->write(r.bytes);
      out->close();
    });
    log_and_print("[%s] %d bytes, created from [%s]\n", path,
                  static_cast<std::int64_t>(r.bytes.size()), r.source);
  } catch (const std::exception& e) {
    util::channel_printf(stdout, "[%s] %s\n", name, failure_text(e));
  }
}

// The KEY names sorted by their upper-cased form, for prefix lookups.
struct name_index {
  std::vector<std::string> names;  // KEY order
  std::vector<std::pair<std::string, std::size_t>> sorted;

  explicit name_index(const key::key_index& key) : names(key::all_resource_names(key)) {
    sorted.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      sorted.emplace_back(util::to_upper(names[i]), i);
    std::sort(sorted.begin(), sorted.end());
  }
  // KEY positions of the names that start with `prefix` (upper-cased), in KEY order.
  std::vector<std::size_t> starting_with(const std::string& prefix) const {
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(prefix, std::size_t{0}));
    std::vector<std::size_t> out;
    for (; it != sorted.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
      out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

void extract_resources(load::game& g, const std::string& out_dir,
                       const std::deque<std::string>& patterns) {
  const name_index index(g.key);
  for (const std::string& p : patterns) {
    std::function<bool(const std::string&)> matches;
    if (is_simple(p)) {
      matches = [&p](const std::string& name) { return simple_prefix_match(p, name); };
    } else {
      auto re = std::make_shared<regex::pattern>(regex::pattern::compile(p, true));
      matches = [re](const std::string& name) { return re->match_at(name, 0).has_value(); };
    }
    bool used = false;
    for (const std::size_t i : index.starting_with(literal_prefix(p))) {
      if (!matches(index.names[i]))
        continue;
      used = true;
      extract_one(g, out_dir, index.names[i]);
    }
    if (!used)
      extract_one(g, out_dir, p);
  }
}

load::game load_configured_game(const cli::run_config& cfg) {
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

void merge_and_write_tables(load::game& g, const cli::run_config& cfg) {
  for (const std::string& name : cfg.tlk_merge)
    load::merge_tlk(g, name);
  // Backups have ended by now, but a table replaced under --backup must
  // still be backed up first: the old DIALOG.TLK is the user's data.
  if (cfg.backup_dir)
    util::set_plain_backup_dir(*cfg.backup_dir);
  try {
    if (cfg.tlk_out)
      load::write_dialog(g, *cfg.tlk_out);
    if (cfg.ftlk_out)
      load::write_dialogf(g, *cfg.ftlk_out);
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
