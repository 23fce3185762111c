#include "scripts/bcsparser.h"

#include <limits>
#include <string>

#include "core/log.h"
#include "scripts/bcslexer.h"

namespace tavik::bcsparser {
namespace {

using bcslexer::Tok;

// Reports without stopping the reading.
void report_and_go_on(const std::string& message) { parsing::print_parse_error("PARSE", message); }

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
    t.id = v[0];
    t.int1 = v[1];
    if (count == 5) {
      t.negated = v[2] == 1;
      t.int2 = v[3];
      t.int3 = v[4];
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
    expect(Tok::OB);
    return o;
  }

  bcslexer::Lexer& lexer_;
  const bcslexer::token& tok_;  // the lexer's current token
};

}  // namespace

bcs::Script parse_bcs(bcslexer::Lexer& lexer) { return Parser(lexer).script(); }

}  // namespace tavik::bcsparser
