#include "scripts/bcsparser.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/log.h"
#include "scripts/bcslexer.h"
#include "scripts/scan.h"

namespace tavik::bcsparser {
namespace {

using bcslexer::Tok;

// Reports without stopping the reading.
void report_and_go_on(const std::string& message) { parsing::print_parse_error("PARSE", message); }

// A trigger's integer fields from its `count` (2 or 5) leading integers.
void fill_trigger_numbers(bcs::Trigger& t, const std::int32_t (&v)[5], int count) {
  t.id = v[0];
  t.int1 = v[1];
  if (count == 5) {
    t.negated = v[2] == 1;
    t.int2 = v[3];
    t.int3 = v[4];
  }
}

// An object's integer fields from the `count` (12 or 13) integers before
// its name and the two after it; a list of 13 carries SUBRACE and the two
// extra fields.
void fill_object_fields(bcs::ObjectSpec& o, const std::int32_t* before, int count,
                        const std::int32_t (&after)[2]) {
  const std::int32_t* v = before;
  o.ea = *v++;
  o.general = *v++;
  o.race = *v++;
  if (count == 13)
    o.subrace = *v++;
  o.klass = *v++;
  o.specific = *v++;
  o.gender = *v++;
  o.alignment = *v++;
  for (auto& id : o.identifiers)
    id = *v++;
  if (count == 13) {
    o.extra1 = after[0];
    o.extra2 = after[1];
  }
}

class Parser {
 public:
  explicit Parser(bcslexer::Lexer& lexer) : lexer_(lexer), tok_(lexer.next()) {}

  bcs::Script script() {
    bcs::Script out;
    if (tok_.kind == Tok::eof)
      return out;
    expect(Tok::SC);
    while (tok_.kind == Tok::CR)
      out.push_back(block());
    expect(Tok::SC);
    if (tok_.kind != Tok::eof)
      syntax_error();
    return out;
  }

 private:
  void advance() { lexer_.next(); }
  [[noreturn]] static void syntax_error() { parsing::parse_error("syntax error"); }
  void expect(Tok kind) {
    if (tok_.kind != kind)
      syntax_error();
    advance();
  }
  std::int32_t integer() {
    if (tok_.kind != Tok::integer)
      syntax_error();
    const std::int32_t v = tok_.value;
    advance();
    return v;
  }
  // The run of integers at the current token (none when it is no integer);
  // see bcslexer::Lexer::integers.
  int integers(std::int32_t* out, int capacity, int limit) {
    return tok_.kind == Tok::integer ? lexer_.integers(out, capacity, limit) : 0;
  }
  std::string string() {
    if (tok_.kind != Tok::string)
      syntax_error();
    std::string s(tok_.text);
    advance();
    return s;
  }

  bcs::ConditionResponse block() {
    bcs::ConditionResponse cr;
    expect(Tok::CR);
    expect(Tok::CO);
    while (tok_.kind == Tok::TR)
      cr.triggers.push_back(trigger());
    expect(Tok::CO);
    expect(Tok::RS);
    while (tok_.kind == Tok::RE)
      cr.responses.push_back(response());
    expect(Tok::RS);
    expect(Tok::CR);
    return cr;
  }

  bcs::Trigger trigger() {
    bcs::Trigger t;
    expect(Tok::TR);
    // Two integers, or five and the two strings; a short list fails at the
    // token where the next integer should be.
    std::int32_t v[5];
    const int count = integers(v, 5, 5);
    if (count < 2 || (count > 2 && count < 5))
      syntax_error();
    fill_trigger_numbers(t, v, count);
    if (count == 5) {
      t.string1 = string();
      t.string2 = string();
    }
    t.object = object();
    expect(Tok::TR);
    return t;
  }

  bcs::Response response() {
    bcs::Response r;
    expect(Tok::RE);
    r.weight = integer();
    while (tok_.kind == Tok::AC)
      r.actions.push_back(action());
    expect(Tok::RE);
    return r;
  }

  bcs::Action action() {
    bcs::Action a;
    expect(Tok::AC);
    a.id = integer();
    a.actor = object();
    a.object2 = object();
    a.object3 = object();
    std::int32_t v[5];
    const int count = integers(v, 5, 5);
    if (count < 4)
      syntax_error();
    a.int1 = v[0];
    a.point.x = v[1];
    a.point.y = v[2];
    a.int2 = v[3];
    if (count == 5)
      a.int3 = v[4];
    else
      report_and_go_on("non-optional ACTION parameter omitted, defaulting to 0");
    a.string1 = tok_.kind == Tok::string ? string() : a.object2.name;
    a.string2 = tok_.kind == Tok::string ? string() : a.object3.name;
    expect(Tok::AC);
    return a;
  }

  bcs::ObjectSpec object() {
    bcs::ObjectSpec o;
    expect(Tok::OB);
    std::int32_t before[14];
    const int count = integers(before, 14, std::numeric_limits<int>::max());
    if (tok_.kind == Tok::lbracket) {
      advance();
      for (int i = 0; i < 4; ++i) {
        if (i > 0)
          expect(Tok::period);
        o.rect[static_cast<std::size_t>(i)] = integer();
      }
      expect(Tok::rbracket);
    }
    o.name = string();
    std::int32_t after[2] = {0, 0};
    integers(after, 2, std::numeric_limits<int>::max());
    // The count is checked at the end of the list, where the report points.
    if (count != 12 && count != 13)
      parsing::parse_error(util::format("OB list has %d entries", count));
    fill_object_fields(o, before, count, after);
    expect(Tok::OB);
    return o;
  }

  bcslexer::Lexer& lexer_;
  const bcslexer::token& tok_;  // the lexer's current token
};

// The same grammar read straight from the bytes, without positions, for
// the text the game's compiler writes: every token the lexer would give is
// told apart here the same way, and every value is taken the same way. Any
// text the parser would report on (an error, a warning), and any comment,
// makes the reader give up; the full parser then reads the text from its
// start, with its reports.
class plain_reader {
 public:
  explicit plain_reader(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

  // Throws not_plain where the full parser must take over.
  struct not_plain {};

  bcs::Script script() {
    bcs::Script out;
    if (at_end())
      return out;
    keyword("SC");
    while (next_is("CR"))
      block(out.emplace_back());
    keyword("SC");
    if (!at_end())
      throw not_plain{};
    return out;
  }

 private:
  static bool is_word_char(char c) {
    return scan::is_letter(c) || scan::is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
  }

  // What the lexer skips between tokens, comments apart.
  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t' || *p_ == '\f'))
      ++p_;
  }
  bool at_end() {
    skip_blanks();
    return p_ == end_;
  }
  // The next token is the keyword `k` (two letters that no word character
  // follows); nothing is consumed.
  bool next_is(const char (&k)[3]) {
    skip_blanks();
    return end_ - p_ >= 2 && p_[0] == k[0] && p_[1] == k[1] &&
           (end_ - p_ == 2 || !is_word_char(p_[2]));
  }
  void keyword(const char (&k)[3]) {
    if (!next_is(k))
      throw not_plain{};
    p_ += 2;
  }
  bool next_is_integer() {
    skip_blanks();
    return p_ != end_ &&
           (scan::is_digit(*p_) || (*p_ == '-' && end_ - p_ >= 2 && scan::is_digit(p_[1])));
  }
  // REQUIRES: next_is_integer().
  std::int32_t take_integer() {
    const bool negative = *p_ == '-';
    if (negative)
      ++p_;
    std::uint32_t v = 0;
    while (p_ != end_ && scan::is_digit(*p_))
      v = v * 10u + static_cast<std::uint32_t>(*p_++ - '0');
    return static_cast<std::int32_t>(negative ? 0u - v : v);
  }
  std::int32_t integer() {
    if (!next_is_integer())
      throw not_plain{};
    return take_integer();
  }
  // The run of integers from here, at most `limit`, the first `capacity`
  // stored in `out`; returns how many were read.
  int integers(std::int32_t* out, int capacity, int limit) {
    int count = 0;
    while (count < limit && next_is_integer()) {
      const std::int32_t v = take_integer();
      if (count < capacity)
        out[count] = v;
      ++count;
    }
    return count;
  }
  bool next_is_string() {
    skip_blanks();
    return p_ != end_ && (*p_ == '"' || *p_ == '~');
  }
  void string(std::string& out) {
    if (!next_is_string())
      throw not_plain{};
    const char quote = *p_;
    const char* close = std::find(p_ + 1, end_, quote);
    if (close == end_)
      throw not_plain{};
    out.assign(p_ + 1, close);
    p_ = close + 1;
  }
  void expect(char c) {
    skip_blanks();
    if (p_ == end_ || *p_ != c)
      throw not_plain{};
    ++p_;
  }

  void block(bcs::ConditionResponse& cr) {
    keyword("CR");
    keyword("CO");
    while (next_is("TR"))
      trigger(cr.triggers.emplace_back());
    keyword("CO");
    keyword("RS");
    while (next_is("RE"))
      response(cr.responses.emplace_back());
    keyword("RS");
    keyword("CR");
  }

  void trigger(bcs::Trigger& t) {
    keyword("TR");
    std::int32_t v[5];
    const int count = integers(v, 5, 5);
    if (count != 2 && count != 5)
      throw not_plain{};
    fill_trigger_numbers(t, v, count);
    if (count == 5) {
      string(t.string1);
      string(t.string2);
    }
    object(t.object);
    keyword("TR");
  }

  void response(bcs::Response& r) {
    keyword("RE");
    r.weight = integer();
    while (next_is("AC"))
      action(r.actions.emplace_back());
    keyword("RE");
  }

  void action(bcs::Action& a) {
    keyword("AC");
    a.id = integer();
    object(a.actor);
    object(a.object2);
    object(a.object3);
    std::int32_t v[5];
    // Four integers make the parser warn: that is its text to read.
    if (integers(v, 5, 5) != 5)
      throw not_plain{};
    a.int1 = v[0];
    a.point.x = v[1];
    a.point.y = v[2];
    a.int2 = v[3];
    a.int3 = v[4];
    if (next_is_string())
      string(a.string1);
    else
      a.string1 = a.object2.name;
    if (next_is_string())
      string(a.string2);
    else
      a.string2 = a.object3.name;
    keyword("AC");
  }

  void object(bcs::ObjectSpec& o) {
    keyword("OB");
    std::int32_t before[14];
    const int count = integers(before, 14, std::numeric_limits<int>::max());
    if (count != 12 && count != 13)
      throw not_plain{};
    skip_blanks();
    if (p_ != end_ && *p_ == '[') {
      ++p_;
      for (int i = 0; i < 4; ++i) {
        if (i > 0)
          expect('.');
        o.rect[static_cast<std::size_t>(i)] = integer();
      }
      expect(']');
    }
    string(o.name);
    std::int32_t after[2] = {0, 0};
    integers(after, 2, std::numeric_limits<int>::max());
    fill_object_fields(o, before, count, after);
    keyword("OB");
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<bcs::Script> read_plain_bcs(std::string_view text) {
  try {
    return plain_reader(text).script();
  } catch (const plain_reader::not_plain&) {
    return std::nullopt;
  }
}

bcs::Script parse_bcs(bcslexer::Lexer& lexer) {
  if (lexer.at_start())
    if (std::optional<bcs::Script> script = read_plain_bcs(lexer.text())) {
      lexer.skip_to_end();
      return std::move(*script);
    }
  return Parser(lexer).script();
}

}  // namespace tavik::bcsparser
