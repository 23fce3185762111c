/*
 * Turns the literal strings of a D or TP2 file into TRA references, or puts their DIALOG.TLK
 * numbers in front of them. collect_strings parses the file once while the lexer records token
 * positions, then matches each string the parser reported to the tokens it came from. traify_text
 * and forceify_text turn those positions into edits on the original text, which apply_edits
 * performs in one pass. Strings inside scripts have no tokens of their own, so script_texts
 * searches for them by content in the remaining quoted tokens.
 */
#include "cli/traify.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "cli/compare.h"
#include "cli/services.h"
#include "core/backup.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parsing.h"
#include "core/paths.h"
#include "core/stats.h"
#include "lang/dparser.h"
#include "resources/tlk.h"
#include "scripts/bafparser.h"

namespace tavik::traify {
namespace {

using span = dlexer::d_lexer::span;
using dlexer::token_kind;

// The run's parser hooks (none without a run), with the scripts of D texts
// checked in `scripts`: the run's script environment with `collect` added.
dparser::parser_hooks collecting_hooks(cli::run_sessions* run, bafparser::BafEnv& scripts,
                                       bafparser::string_collector collect) {
  if (run == nullptr)
    return {};
  dparser::parser_hooks hooks = cli::parser_hooks_of(*run);
  // Copied into the caller's object, so that setting `collect` leaves the run's own script
  // environment as it was. The two hooks below keep a reference to that object, which must
  // therefore live until the parse has ended.
  scripts = run->scripts.baf();
  scripts.collect = std::move(collect);
  hooks.check_trigger = [&scripts](const std::string& name, const std::string& text) {
    bafparser::check_script_text(scripts, name, text, true);
  };
  hooks.check_action = [&scripts](const std::string& name, const std::string& text) {
    bafparser::check_script_text(scripts, name, text, false);
  };
  return hooks;
}

// A STRING token may also be a bare word; only one that opens with a delimiter has a character to
// strip at each end. The length test keeps the later `length - 2` from wrapping around.
bool is_quoted(std::string_view text, const span& s) {
  return s.kind == token_kind::STRING && s.length >= 2 &&
         (text[s.start] == '~' || text[s.start] == '"');
}

// The value of a STRING or SOUND token, as the lexer gave it to the parser.
std::string value_of(std::string_view text, const span& s) {
  // Drops one delimiter at each end: ~hi~ has length 4, so the two characters after the first are
  // taken. A bare word is returned whole.
  if (s.kind == token_kind::SOUND || is_quoted(text, s))
    return std::string(text.substr(s.start + 1, s.length - 2));
  return std::string(text.substr(s.start, s.length));
}

// The string that the grammar's rule for `kinds` builds from the tokens
// [first, first + kinds.size()), or nullopt when the tokens are of other kinds.
std::optional<lang::string_pair> string_of(std::string_view text, const std::vector<span>& tokens,
                                           std::size_t first, std::string_view kinds) {
  // The caller must make sure that first + kinds.size() does not pass the end of `tokens`; there
  // is no check here. In `kinds`, S stands for a text and O for a sound.
  std::vector<std::string> v;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const token_kind want = kinds[i] == 'S' ? token_kind::STRING : token_kind::SOUND;
    if (tokens[first + i].kind != want)
      return std::nullopt;
    v.push_back(value_of(text, tokens[first + i]));
  }
  // A lone text serves both halves, so ~Hi~ yields the same pair as ~Hi~ ~Hi~. This ambiguity is
  // why locate tries the longer rules first.
  if (kinds == "S")
    return lang::string_pair{v[0], "", v[0], ""};
  if (kinds == "SO")
    return lang::string_pair{v[0], v[1], v[0], v[1]};
  if (kinds == "SS")
    return lang::string_pair{v[0], "", v[1], ""};
  if (kinds == "SOS")
    return lang::string_pair{v[0], v[1], v[2], ""};
  if (kinds == "SSO")
    return lang::string_pair{v[0], "", v[1], v[2]};
  return lang::string_pair{v[0], v[1], v[2], v[3]};
}

// The tokens of a string the parser created after reading `read` tokens.
// The parser may have read one token beyond the string, so the string ends
// at the last token or the one before; the longest rule that gives exactly
// `pair` from unclaimed tokens wins.
std::optional<std::vector<span>> locate(std::string_view text, const std::vector<span>& tokens,
                                        std::vector<bool>& claimed, std::size_t read,
                                        const lang::string_pair& pair) {
  // Longest first: for ~Hi~ ~Hi~ the rule S would already match the second token alone, and the
  // first would stay behind in the converted file.
  static const std::vector<std::string_view> kRules = {"SOSO", "SOS", "SSO", "SO", "SS", "S"};
  // With 7 tokens read, the string is first tried as ending at token index 6, then at index 5. The
  // test against `read` keeps the index from going below zero when fewer than two tokens exist.
  for (std::size_t back = 1; back <= 2 && back <= read; ++back) {
    const std::size_t end = read - back + 1;  // one past the string's last token
    for (const std::string_view rule : kRules) {
      if (rule.size() > end)
        continue;
      const std::size_t first = end - rule.size();
      // A token belongs to one string at most, so a run that touches an earlier string's tokens is
      // no candidate.
      if (std::any_of(claimed.begin() + static_cast<std::ptrdiff_t>(first),
                      claimed.begin() + static_cast<std::ptrdiff_t>(end), [](bool c) { return c; }))
        continue;
      // A nullopt from string_of differs from every pair, so tokens of the wrong kinds are passed
      // over here as well.
      if (string_of(text, tokens, first, rule) != pair)
        continue;
      // The marks also tell collect_strings afterwards which quoted tokens are left over as
      // scripts and names.
      std::fill(claimed.begin() + static_cast<std::ptrdiff_t>(first),
                claimed.begin() + static_cast<std::ptrdiff_t>(end), true);
      return std::vector<span>(tokens.begin() + static_cast<std::ptrdiff_t>(first),
                               tokens.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return std::nullopt;
}

// Hashes all four fields, as two strings may share a text and differ only in sound. Each step
// mixes in the seed so far, so the order of the fields matters too.
struct pair_hash {
  std::size_t operator()(const lang::string_pair& p) const {
    const std::hash<std::string> h;
    std::size_t seed = h(p.male_text);
    for (const std::string* s : {&p.male_sound, &p.female_text, &p.female_sound})
      seed ^= h(*s) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
    return seed;
  }
};
using pair_set = std::unordered_set<lang::string_pair, pair_hash>;
using uses_index = std::unordered_map<lang::string_pair, std::vector<std::size_t>, pair_hash>;

// A list of strings, each once, in the order they were first added; the
// set answers "seen already?" so that a long file costs no list scans.
struct ordered_strings {
  // `seen` starts empty and knows only what was added here, so `list` must be empty at the start
  // for its entries to stay unique. `list` refers to the caller's vector, which has to outlive
  // this object.
  void add(const lang::string_pair& p) {
    if (seen.insert(p).second)
      list.push_back(p);
  }
  std::vector<lang::string_pair>& list;
  pair_set seen;
};

// The indexes of `uses`, grouped by string, each group in file order.
uses_index uses_by_string(const std::vector<string_use>& uses) {
  uses_index out;
  for (std::size_t i = 0; i < uses.size(); ++i)
    out[uses[i].pair].push_back(i);
  return out;
}

// A string found only inside scripts has no entry; the shared empty vector lets callers loop over
// the result without a test.
const std::vector<std::size_t>& uses_of(const uses_index& by_string, const lang::string_pair& p) {
  static const std::vector<std::size_t> kNone;
  const auto it = by_string.find(p);
  return it == by_string.end() ? kNone : it->second;
}

// An empty `from` would match at every position and the loop would never end. The search resumes
// after the inserted text because forceify's replacement contains what it replaces: ~hi~ becomes
// !5 ~hi~, and the next search starts 7 characters on.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty())
    return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Positions refer to the original text, so edits can be gathered in any order. A length of 0 makes
// a pure insertion.
struct edit {
  std::size_t start;
  std::size_t length;
  std::string replacement;
};

// Edits must not overlap: `e.start - at` is unsigned and would wrap around. For SAY ~hi~ ~ho~,
// replacing 4 characters at 4 with @1 and 4 at 9 with nothing gives "SAY @1 ", the blank between
// the tokens being kept.
std::string apply_edits(std::string_view text, std::vector<edit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const edit& a, const edit& b) { return a.start < b.start; });
  std::string out;
  std::size_t at = 0;
  for (const edit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.replacement;
    at = e.start + e.length;
  }
  out.append(text.substr(at));
  return out;
}

// The texts between the delimiters of the quoted tokens that are no strings
// (scripts and names), which the script strings are replaced in.
struct script_texts {
  // `inner` runs parallel to `file.texts`, one entry for each token, and add_edits relies on that.
  // Only a reference to `f` is kept, so `f` must outlive this object.
  explicit script_texts(const collected_file& f) : file(f) {
    for (const span& s : f.texts)
      inner.push_back(value_of(f.text, s));
  }
  void replace(std::string_view from, std::string_view to) {
    for (std::string& t : inner)
      replace_all(t, from, to);
  }
  void add_edits(std::vector<edit>& edits) const {
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const span& s = file.texts[i];
      // Only changed texts give an edit. It covers the inside of the token, from start + 1 for
      // length - 2 characters, so the delimiters stay.
      if (inner[i] != value_of(file.text, s))
        edits.push_back({s.start + 1, s.length - 2, inner[i]});
    }
  }
  const collected_file& file;
  std::vector<std::string> inner;
};

std::string tilde(std::string_view s) { return "~" + std::string(s) + "~"; }
std::string dquote(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

collected_file collect_strings(const std::string& file, const std::string& tool,
                               cli::run_sessions* run) {
  const std::string ext = util::to_upper(util::split_resource_name(file).second);
  collected_file out;
  out.text = util::read_source_file(file);
  std::vector<span> tokens;
  std::vector<std::pair<lang::string_pair, std::size_t>> created;  // with the tokens read then
  {
    dlexer::d_lexer lexer(out.text);
    parsing::context_guard guard(file, &lexer);
    if (ext != "D" && ext != "TP2") {
      util::log_and_print("ERROR: don't know how to --%s files with extension [%s]\n", tool, ext);
      throw Failure(ext);
    }
    // Must come before the parse: the token count at the moment a string is created is what locate
    // later searches back from.
    lexer.record_tokens(&tokens);
    bafparser::BafEnv scripts;
    ordered_strings strings{out.strings, {}};
    ordered_strings script_strings{out.script_strings, {}};
    // Strings reported from scripts go into both lists but not into `created`, as there are no
    // tokens to look for.
    dparser::parser_hooks collecting =
        collecting_hooks(run, scripts, [&](const lang::string_pair& p) {
          strings.add(p);
          script_strings.add(p);
        });
    collecting.collect = [&](const lang::string_pair& p) {
      created.emplace_back(p, tokens.size());
      strings.add(p);
    };
    if (ext == "D")
      stats::stats_time("parsing .D files",
                        [&] { return dparser::parse_d_file(lexer, collecting); });
    else
      stats::stats_time("parsing .TP2 files",
                        [&] { return dparser::parse_tp2_file(lexer, collecting); });
    guard.pop();
  }
  util::log_or_print("[%s] parsed\n", file);
  std::vector<bool> claimed(tokens.size(), false);
  // Goes in the order of creation, so earlier strings claim their tokens before later ones are
  // searched. A string that is not located gets no use but stays in `strings`.
  for (const auto& [pair, read] : created)
    if (auto where = locate(out.text, tokens, claimed, read, pair))
      out.uses.push_back({pair, std::move(*where)});
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (!claimed[i] && is_quoted(out.text, tokens[i]))
      out.texts.push_back(tokens[i]);
  return out;
}

traified traify_text(const collected_file& f, std::int32_t first) {
  traified out;
  std::vector<edit> edits;
  script_texts scripts(f);
  const auto by_string = uses_by_string(f.uses);
  // A set, so that the test made for each string below does not scan the list.
  const pair_set in_scripts(f.script_strings.begin(), f.script_strings.end());
  std::int32_t n = first;
  for (const lang::string_pair& p : f.strings) {
    const std::string ref = util::format("@%d", n);
    if (!p.male_text.empty()) {
      // The number is padded to four places to line up the equals signs: 7 gives "@7    =" and
      // 1234 gives "@1234 =".
      out.tra += util::format("@%-4d = %s", n, compare::quoted_text(p.male_text));
      if (!p.male_sound.empty())
        out.tra += util::format(" [%s]", p.male_sound);
      for (const std::size_t i_use : uses_of(by_string, p)) {
        const string_use& u = f.uses[i_use];
        // The reference takes the place of the first token and the other tokens are emptied, so
        // ~Hi~ [SND] with number 5 becomes "@5 ", with the blank left in place.
        edits.push_back({u.tokens[0].start, u.tokens[0].length, ref});
        for (std::size_t i = 1; i < u.tokens.size(); ++i)
          edits.push_back({u.tokens[i].start, u.tokens[i].length, ""});
      }
      // The pair does not record which delimiter the script used, so both forms are replaced.
      if (in_scripts.contains(p)) {
        scripts.replace(tilde(p.male_text), ref);
        scripts.replace(dquote(p.male_text), ref);
        if (!p.male_sound.empty())
          scripts.replace("[" + p.male_sound + "]", "");
      }
    }
    // A string written with a single text carries it in both halves; the comparison keeps it from
    // appearing twice in the TRA line.
    if (!p.female_text.empty() && p.female_text != p.male_text) {
      out.tra += " " + compare::quoted_text(p.female_text);
      if (!p.female_sound.empty())
        out.tra += util::format(" [%s]", p.female_sound);
    }
    out.tra += "\n";
    ++n;
  }
  // Done once after the loop, so that a script holding several strings yields one edit with all
  // its replacements instead of overlapping ones. These tokens are unclaimed, so they cannot
  // collide with the edits of `uses` either.
  scripts.add_edits(edits);
  out.text = apply_edits(f.text, std::move(edits));
  return out;
}

std::string forceify_text(const load::game& g, const collected_file& f) {
  std::vector<edit> edits;
  script_texts scripts(f);
  const auto by_string = uses_by_string(f.uses);
  const pair_set in_scripts(f.script_strings.begin(), f.script_strings.end());
  for (const lang::string_pair& p : f.strings) {
    if (p.male_text.empty())
      continue;
    // Each pass handles the uses and script texts that open with its delimiter, so the number goes
    // in front of the text in the form it was written.
    for (const char delimiter : {'~', '"'}) {
      std::optional<std::size_t> k;
      try {
        // Not_found leaves `k` empty, which leads to the warning below; other exceptions end the
        // conversion.
        k = tlk::find_tlk_string_indexed(p, g.dialog, g.dialogf, g.text_index);
      } catch (const Not_found&) {
      }
      if (!k) {
        util::log_and_print(
            "WARNING: cannot find [%s] in dialog.tlk: not --forceifying that string\n",
            p.male_text);
        continue;
      }
      const std::string force = util::format("!%d ", *k);
      for (const std::size_t i_use : uses_of(by_string, p)) {
        const string_use& u = f.uses[i_use];
        // The insertion point is the string's first token, so a following sound or female text is
        // untouched: ~Hi~ [SND] with entry 123 becomes !123 ~Hi~ [SND].
        if (f.text[u.tokens[0].start] == delimiter)
          edits.push_back({u.tokens[0].start, 0, force});
      }
      if (in_scripts.contains(p)) {
        const std::string q = delimiter == '~' ? tilde(p.male_text) : dquote(p.male_text);
        scripts.replace(q, force + q);
      }
    }
  }
  scripts.add_edits(edits);
  return apply_edits(f.text, std::move(edits));
}

void traify_file(const std::string& input, const std::string& dout, std::int32_t first,
                 cli::run_sessions* run) {
  const collected_file f = collect_strings(input, "traify", run);
  const std::string tra_name = util::strip_extension(dout) + ".TRA";
  // The conversion is complete before either output is opened, so a file that fails to parse
  // leaves existing outputs alone.
  const traified r = traify_text(f, first);
  const auto d_out = util::open_for_writing(dout, true);
  const auto tra_out = util::open_for_writing(tra_name, true);
  tra_out->write(r.tra);
  d_out->write(r.text);
  d_out->close();
  tra_out->close();
}

void forceify_file(const load::game& g, const std::string& input, const std::string& dout,
                   cli::run_sessions* run) {
  const collected_file f = collect_strings(input, "forceify", run);
  // As in traify_file, the new text is finished before the output is opened; a failure up to here
  // changes no file.
  const std::string text = forceify_text(g, f);
  const auto d_out = util::open_for_writing(dout, true);
  d_out->write(text);
  d_out->close();
}

}  // namespace tavik::traify
