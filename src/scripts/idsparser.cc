/*
 * Builds IDS entries by recursive descent with one token of lookahead. The constructor reads the
 * first token; after that tok_ is the next unused one, and each rule leaves it on the first token
 * it did not consume.
 */
#include "scripts/idsparser.h"

#include <string>

#include "core/log.h"

namespace tavik::idsparser {
namespace {

using idslexer::Tok;
using idslexer::token;

class Parser {
 public:
  explicit Parser(idslexer::Lexer& lexer) : lexer_(lexer) { advance(); }

  std::vector<ids::IdsEntry> file() {
    std::vector<ids::IdsEntry> entries;
    while (tok_.kind != Tok::eof) {
      if (tok_.kind != Tok::integer)
        parsing::parse_error("syntax error");
      ids::IdsEntry e;
      e.value = tok_.value;
      advance();
      e.name = words();
      if (tok_.kind == Tok::lparen)
        e.params = signature();
      entries.push_back(std::move(e));
    }
    return entries;
  }

 private:
  void advance() { tok_ = lexer_.next(); }

  std::string words() {
    std::string out;
    while (tok_.kind == Tok::string) {
      out.append(tok_.text);
      advance();
    }
    return out;
  }

  std::vector<ids::IdsParam> signature() {
    advance();  // (
    std::vector<ids::IdsParam> params;
    while (tok_.kind == Tok::string || tok_.kind == Tok::integer)
      params.push_back(param());
    if (tok_.kind != Tok::rparen)
      parsing::parse_error("syntax error");
    advance();
    return params;
  }

  ids::IdsParam param() {
    // The word is copied out before advance replaces tok_.
    const std::string type_word = tok_.kind == Tok::integer ? "O" : std::string(tok_.text);
    advance();
    if (tok_.kind != Tok::colon)
      parsing::parse_error("syntax error");
    // The type is checked while the colon is still the current token, so an unknown type is
    // reported before the lexer moves on.
    const ids::ArgType type = arg_type_of(type_word);
    advance();
    ids::IdsParam p;
    p.type = type;
    // "I:Value*Bool," gives the name "Value" and the file "Bool". Without a star this call has
    // already taken all the words, so ids_file comes out empty.
    p.name = words();
    if (tok_.kind == Tok::star)
      advance();
    p.ids_file = words();
    // The comma is optional, so parameters may follow each other without one, and one before the
    // closing parenthesis is accepted.
    if (tok_.kind == Tok::comma)
      advance();
    return p;
  }

  static ids::ArgType arg_type_of(const std::string& word) {
    if (word == "A")
      return ids::ArgType::action;
    if (word == "I")
      return ids::ArgType::integer;
    if (word == "O")
      return ids::ArgType::object;
    if (word == "P")
      return ids::ArgType::point;
    if (word == "S")
      return ids::ArgType::string;
    parsing::parse_error(util::format("unknown argument type [%s]", word));
  }

  idslexer::Lexer& lexer_;
  token tok_;
};

}  // namespace

std::vector<ids::IdsEntry> parse_ids(idslexer::Lexer& lexer) { return Parser(lexer).file(); }

}  // namespace tavik::idsparser
