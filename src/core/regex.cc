/*
 * Compiles the program's pattern dialect by rewriting it as RE2 text, then searches, replaces and
 * splits with the result. pattern::compile calls translate and keeps the compiled expression,
 * which copies of a pattern share. The three matching methods differ only in the anchor they pass
 * to one common routine, which turns RE2's pieces into byte offsets. Replacing and splitting are
 * loops over search that must step past empty matches themselves. A match holds offsets and no
 * text, so it has to be used with the text it came from.
 */
#include "core/regex.h"

#include <re2/re2.h>

#include "core/failure.h"

namespace tavik::regex {
namespace {

bool is_re2_special(char c) {
  return std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos;
}

void append_literal(std::string& out, char c) {
  if (is_re2_special(c) || c == '-' || c == '/')
    out += '\\';
  if (c == '\0') {
    out += "\\x00";
    return;
  }
  out += c;
}

// These characters have already played their part as set syntax when they get here, so they are
// escaped to stand for themselves. A bare "[" could otherwise open a class such as "[:alpha:]" in
// RE2.
void append_set_char(std::string& out, char c) {
  if (c == '\0')
    out += "\\x00";
  else if (c == '\\' || c == '[' || c == ']' || c == '-' || c == '^')
    out += std::string("\\") + c;
  else
    out += c;
}

// Translates a bracket set starting at text[i] == '['; returns the index
// just after its closing bracket. Inside a set every character stands for
// itself: a "]" first (after any "^") belongs to the set, and "x-y" is a
// range wherever y is not the closing "]", so "[a^-c]" holds a, and ^ to c.
std::size_t translate_set(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  out += '[';
  if (j < text.size() && text[j] == '^') {
    out += '^';
    ++j;
  }
  // Marks where a "]" is still a member: "[]a]" becomes "[\]a]", and only the second "]" closes
  // the set.
  const std::size_t first = j;
  while (j < text.size()) {
    const char c = text[j];
    if (c == ']' && j > first) {
      out += ']';
      return j + 1;
    }
    append_set_char(out, c);
    // In "[a-]" the byte after "-" is the closing bracket, so no range is formed and the "-" is
    // added as a member on the next round.
    if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
      out += '-';
      append_set_char(out, text[j + 2]);
      j += 3;
    } else {
      ++j;
    }
  }
  throw Bad_pattern(text, "unmatched [");
}

// True when a repetition operator at this point has nothing to repeat, in
// which case the dialect takes it literally.
bool nothing_to_repeat(const std::string& out) {
  if (out.empty())
    return true;
  const std::string_view tail(out);
  return tail.ends_with("(") || tail.ends_with("|") || tail.ends_with("(?m)") ||
         (tail.back() == '^' && (tail.size() == 1 || tail[tail.size() - 2] != '\\'));
}

}  // namespace

std::string translate(std::string_view text) {
  std::string out;
  int depth = 0;
  std::size_t repeat_at = std::string::npos;  // where the last repetition operator went
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      // A lone backslash at the end of the pattern stands for itself.
      if (i + 1 >= text.size()) {
        out += "\\\\";
        ++i;
        continue;
      }
      const char n = text[i + 1];
      i += 2;
      if (n == '|') {
        out += '|';
      } else if (n == '(') {
        out += '(';
        ++depth;
      } else if (n == ')') {
        if (depth == 0)
          throw Bad_pattern(text, "unmatched \\)");
        out += ')';
        --depth;
      } else if (n == 'b') {
        out += "\\b";
      } else if (n >= '0' && n <= '9') {
        throw Bad_pattern(text, "back references are not supported");
      } else {
        // An escaped letter with no meaning of its own is that letter: a backslash and "n" match
        // "n", not a line feed.
        append_literal(out, n);
      }
      continue;
    }
    switch (c) {
      case '[':
        i = translate_set(text, i, out);
        continue;
      // Grouping and alternation need a backslash in the dialect but none in RE2, so the bare
      // forms are escaped here and the escaped forms above are written bare.
      case '(':
      case ')':
      case '|':
      case '{':
      case '}':
      case ']':
        out += '\\';
        out += c;
        break;
      case '*':
      case '+':
      case '?':
        // A pattern that starts with "*" matches a star: "*a" becomes "\*a".
        if (nothing_to_repeat(out)) {
          out += '\\';
          out += c;
        } else if (repeat_at + 1 == out.size()) {
          // A repetition of a repetition: x** and x*? are x*, x++ is x+,
          // x?? is x?. (RE2 would reject some and read x*? as a lazy x*.)
          if (out.back() != c)
            out.back() = '*';
        } else {
          // Recorded only for a real operator, so in "**" the first star is a literal and the
          // second repeats it. In "a+*" the second operator finds the first at the end of `out`
          // and turns it into "a*".
          repeat_at = out.size();
          out += c;
        }
        break;
      case '.':
      case '^':
      case '$':
        out += c;
        break;
      default:
        append_literal(out, c);
    }
    ++i;
  }
  if (depth != 0)
    throw Bad_pattern(text, "unmatched \\(");
  return out;
}

Bad_pattern::Bad_pattern(std::string_view pattern, const std::string& why)
    : Failure(why + " in regular expression [" + std::string(pattern) + "]"), reason(why) {}

// Takes the finished message as it is. A first argument of type std::string selects this overload,
// while a string_view selects the one that builds the message from the pattern.
Bad_pattern::Bad_pattern(const std::string& message, std::string why)
    : Failure(message), reason(std::move(why)) {}

std::string quote(std::string_view literal) {
  std::string out;
  for (const char c : literal) {
    // Parentheses, braces and "|" are left out on purpose: they are already literal in the
    // dialect, and a backslash would turn "(" into a group. "a(b)*" gives "a(b)\*".
    if (std::string_view(".*+?[]^$\\").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// `i` must be 0 to 9 and is not checked. A group that took no part gives an empty view, just like
// one that matched nothing.
std::string_view match::group(std::string_view text, int i) const {
  const auto& g = groups[static_cast<std::size_t>(i)];
  if (!g)
    return {};
  return text.substr(g->first, g->second - g->first);
}

pattern pattern::compile(std::string_view dialect, bool case_insensitive) {
  RE2::Options options;
  // Latin-1 makes each byte one character, so bytes that are not valid UTF-8 can still be matched.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(!case_insensitive);
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);
  pattern p;
  p.source_ = std::string(dialect);
  // "(?m)" lets ^ and $ match at line breaks and not just at the ends of the text.
  auto re = std::make_shared<const re2::RE2>("(?m)" + translate(dialect), options);
  if (!re->ok())
    throw Bad_pattern("invalid regular expression [" + p.source_ + "]: " + re->error(),
                      re->error());
  p.re_ = std::move(re);
  return p;
}

namespace {

std::optional<match> run(const re2::RE2& re, std::string_view text, std::size_t from,
                         RE2::Anchor anchor) {
  // `from` equal to the size is allowed, so an empty match at the very end can be found.
  if (from > text.size())
    return std::nullopt;
  // Slot 0 is the whole match, which leaves nine of the ten slots for groups; further groups still
  // match but are not reported.
  const int groups = std::min(re.NumberOfCapturingGroups(), 9) + 1;
  std::array<re2::StringPiece, 10> pieces;
  // The whole text is passed with an offset instead of a cut-off tail, so ^ and \b still see the
  // byte before `from`.
  if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), anchor,
                pieces.data(), groups))
    return std::nullopt;
  match m;
  for (int i = 0; i < groups; ++i) {
    const auto& p = pieces[static_cast<std::size_t>(i)];
    // RE2 marks a group that took no part with a null pointer; a group that matched empty text has
    // a real position and is kept.
    if (p.data() == nullptr)
      continue;
    const auto start = static_cast<std::size_t>(p.data() - text.data());
    m.groups[static_cast<std::size_t>(i)] = std::make_pair(start, start + p.size());
  }
  m.start = m.groups[0]->first;
  m.end = m.groups[0]->second;
  return m;
}

}  // namespace

std::optional<match> pattern::search(std::string_view text, std::size_t from) const {
  return run(*re_, text, from, RE2::UNANCHORED);
}

std::optional<match> pattern::match_at(std::string_view text, std::size_t pos) const {
  return run(*re_, text, pos, RE2::ANCHOR_START);
}

bool pattern::full_match(std::string_view text) const {
  // Anchoring both ends makes RE2 look for a match that covers everything: "a\|ab" fully matches
  // "ab", although match_at would stop after "a".
  return run(*re_, text, 0, RE2::ANCHOR_BOTH).has_value();
}

std::string expand_template(std::string_view templ, std::string_view text, const match& m) {
  std::string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    // A final backslash, or one before any other character, falls through and is copied as it
    // stands.
    if (c == '\\' && i + 1 < templ.size()) {
      const char n = templ[i + 1];
      if (n >= '0' && n <= '9') {
        out += m.group(text, n - '0');
        ++i;
        continue;
      }
      if (n == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {
std::string replace(const pattern& p, std::string_view text, std::string_view templ, bool all) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto m = p.search(text, from);
    if (!m)
      break;
    out.append(text.substr(copied, m->start - copied));
    out += expand_template(templ, text, *m);
    copied = m->end;
    if (!all)
      break;
    // An empty match would be found again at the same place, so the next byte is copied and
    // skipped. Replacing "x*" by "-" in "ab" gives "-a-b-".
    if (m->end == m->start) {
      if (m->end < text.size())
        out += text[m->end];
      copied = m->end + 1;
      from = m->end + 1;
    } else {
      from = m->end;
    }
  }
  // After an empty match at the end, `copied` is one past the size, where substr would throw.
  if (copied < text.size())
    out.append(text.substr(copied));
  return out;
}
}  // namespace

std::string pattern::replace_all(std::string_view text, std::string_view templ) const {
  return replace(*this, text, templ, true);
}

std::string pattern::replace_first(std::string_view text, std::string_view templ) const {
  return replace(*this, text, templ, false);
}

// Splitting ",a,,b," at "," gives "a", "" and "b": empty pieces in the middle are kept. An empty
// text gives no pieces.
std::vector<std::string> pattern::split(std::string_view text) const {
  std::vector<std::string> pieces;
  std::size_t piece_start = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto m = search(text, from);
    if (!m || m->start >= text.size())
      break;
    const bool empty = m->end == m->start;
    // An empty match at 0 would cut off nothing, so the search restarts at 1; "x*" splits "abc"
    // into "a", "b" and "c".
    if (empty && m->start == 0) {
      from = 1;
      continue;
    }
    if (m->start > 0)  // a delimiter at the very start delimits nothing
      pieces.emplace_back(text.substr(piece_start, m->start - piece_start));
    piece_start = m->end;
    from = empty ? m->end + 1 : m->end;
  }
  if (piece_start < text.size())
    pieces.emplace_back(text.substr(piece_start));
  return pieces;
}

std::string quote_template(std::string_view literal) {
  std::string out;
  for (const char c : literal) {
    // The backslash is the only character with a meaning in a template, so doubling it is enough.
    if (c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tavik::regex
