// The BAF grammar. A pseudo-token from the lexer selects the start symbol:
// a whole script (BAF files), a trigger list or an action list (texts in
// dialogues). Instructions are compiled as they are reduced, so every
// report points at the instruction it is about.
%require "3.2"
%language "c++"
%define api.namespace {tavik::bafgrammar}
%define api.parser.class {parser}
%define api.value.type {tavik::bafparser::detail::semantic}
%define api.token.prefix {T_}

%code requires {
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scripts/baflexer.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"
}

%param {tavik::baflexer::Lexer& lexer}
%parse-param {tavik::bafparser::detail::script_builder& result}

%code {
#include "core/parsing.h"

namespace tavik::bafgrammar {
namespace {

using tavik::bafparser::BafArg;
using tavik::bafparser::BafItem;
using tavik::bafparser::detail::semantic;
namespace detail = tavik::bafparser::detail;

int yylex(parser::semantic_type* value, baflexer::Lexer& lexer) {
  using baflexer::Tok;
  using token = parser::token;
  const baflexer::token& t = lexer.next();
  semantic v;
  switch (t.kind) {
    case Tok::integer:
    case Tok::trans_ref:
      v.index = static_cast<std::uint32_t>(t.value);
      break;
    case Tok::symbol:
    case Tok::string:
    case Tok::tilde_string:
      v.index = static_cast<std::uint32_t>(t.text.data() - lexer.text().data());
      v.length = static_cast<std::uint32_t>(t.text.size());
      break;
    default:
      break;
  }
  *value = v;
  switch (t.kind) {
    case Tok::start_script: return token::T_START_SCRIPT;
    case Tok::start_triggers: return token::T_START_TRIGGERS;
    case Tok::start_actions: return token::T_START_ACTIONS;
    case Tok::IF: return token::T_IF;
    case Tok::THEN: return token::T_THEN;
    case Tok::END: return token::T_END;
    case Tok::RESPONSE: return token::T_RESPONSE;
    case Tok::ANYONE: return token::T_ANYONE;
    case Tok::ActionOverride: return token::T_ACTIONOVERRIDE;
    case Tok::symbol: return token::T_SYMBOL;
    case Tok::integer: return token::T_INTEGER;
    case Tok::trans_ref: return token::T_TRANS_REF;
    case Tok::string: return token::T_STRING;
    case Tok::tilde_string: return token::T_TILDE_STRING;
    case Tok::lparen: return token::T_LPAREN;
    case Tok::rparen: return token::T_RPAREN;
    case Tok::lbracket: return token::T_LBRACKET;
    case Tok::rbracket: return token::T_RBRACKET;
    case Tok::period: return token::T_PERIOD;
    case Tok::comma: return token::T_COMMA;
    case Tok::hash: return token::T_HASH;
    case Tok::bang: return token::T_NOT;
    case Tok::eof: break;
  }
  return token::T_YYEOF;
}

BafArg symbol_arg(std::string_view text) {
  BafArg a;
  a.kind = BafArg::symbol;
  a.text = std::string(text);
  return a;
}

std::string_view text_of(const baflexer::Lexer& lexer, const semantic& v) {
  return lexer.text().substr(v.index, v.length);
}
std::string word(const baflexer::Lexer& lexer, const semantic& v) {
  return std::string(text_of(lexer, v));
}
std::int32_t number_of(const semantic& v) { return static_cast<std::int32_t>(v.index); }

}  // namespace
}  // namespace tavik::bafgrammar
}

%token START_SCRIPT START_TRIGGERS START_ACTIONS
%token IF THEN END RESPONSE ANYONE ACTIONOVERRIDE
%token LPAREN RPAREN LBRACKET RBRACKET PERIOD COMMA HASH NOT
%token SYMBOL STRING TILDE_STRING INTEGER TRANS_REF

%%

// Blocks, triggers, responses and actions carry no values on the parser's
// stack: each instruction is compiled when it is reduced and added to the
// block being built, so the stack only ever holds arguments.
start
  : START_SCRIPT script
  | START_TRIGGERS triggers
  | START_ACTIONS actions
  ;

script
  : %empty
  | script block
  ;

block
  : IF triggers THEN responses END  { result.end_block(); }
  ;

triggers
  : %empty
  | triggers trigger
  ;

trigger
  : SYMBOL LPAREN args RPAREN
      { auto t = detail::compile_trigger(result, false, word(lexer, $1), result.list($3.index));
        if (!t) YYABORT;
        result.add(std::move(*t)); }
  | NOT SYMBOL LPAREN args RPAREN
      { auto t = detail::compile_trigger(result, true, word(lexer, $2), result.list($4.index));
        if (!t) YYABORT;
        result.add(std::move(*t)); }
  ;

responses
  : %empty
  | responses response
  ;

response
  : RESPONSE HASH INTEGER  { result.start_response(number_of($3)); } actions
  ;

actions
  : %empty
  | actions action
  ;

action
  : SYMBOL LPAREN args RPAREN
      { auto a = detail::compile_action(result, word(lexer, $1), result.list($3.index));
        if (!a) YYABORT;
        result.add(std::move(*a)); }
  | ACTIONOVERRIDE LPAREN arg COMMA SYMBOL LPAREN args RPAREN RPAREN
      { auto a = detail::compile_override(result, result.arg($3.index), word(lexer, $5), result.list($7.index));
        if (!a) YYABORT;
        result.add(std::move(*a)); }
  ;

args
  : %empty                { $$.index = result.new_list(); }
  | arglist               { $$ = $1; }
  ;

arglist
  : arg                   { $$.index = result.new_list(); result.list($$.index).push_back(&result.arg($1.index)); }
  | arglist COMMA arg     { $$ = $1; result.list($$.index).push_back(&result.arg($3.index)); }
  ;

// ANYONE is also taken as a plain symbol, so that an integer argument that
// prints as the 0 entry of EA.IDS or GENERAL.IDS compiles back.
arg
  : SYMBOL                { $$.index = result.new_arg(symbol_arg(text_of(lexer, $1))); }
  | ANYONE                { $$.index = result.new_arg(symbol_arg("ANYONE")); }
  | SYMBOL LPAREN RPAREN  { $$.index = result.new_arg(detail::empty_call(text_of(lexer, $1), result)); }
  | SYMBOL LPAREN arg RPAREN
                          {
                            BafArg a = symbol_arg(text_of(lexer, $1));
                            a.kind = BafArg::symbol_with_arg;
                            a.inner = &result.arg($3.index);
                            $$.index = result.new_arg(std::move(a));
                          }
  | INTEGER               {
                            BafArg a;
                            a.number = number_of($1);
                            $$.index = result.new_arg(std::move(a));
                          }
  | STRING                {
                            BafArg a;
                            a.kind = BafArg::string;
                            a.text = word(lexer, $1);
                            $$.index = result.new_arg(std::move(a));
                          }
  | TILDE_STRING sound    {
                            $$.index = result.new_arg(
                                detail::resolve_literal(result.env(), word(lexer, $1), word(lexer, $2), word(lexer, $1), word(lexer, $2)));
                          }
  | TILDE_STRING sound TILDE_STRING sound
                          {
                            $$.index = result.new_arg(
                                detail::resolve_literal(result.env(), word(lexer, $1), word(lexer, $2), word(lexer, $3), word(lexer, $4)));
                          }
  | TRANS_REF             { $$.index = result.new_arg(detail::resolve_translation(result.env(), number_of($1))); }
  | LBRACKET items RBRACKET
                          {
                            BafArg a;
                            a.kind = BafArg::bracket;
                            a.items = &result.items($2.index);
                            $$.index = result.new_arg(std::move(a));
                          }
  ;

sound
  : %empty                { $$ = semantic{}; }
  | LBRACKET SYMBOL RBRACKET
                          { $$ = $2; }
  ;

items
  : %empty                { $$.index = result.new_items(); }
  | itemlist              { $$ = $1; }
  ;

itemlist
  : item                  { $$.index = result.new_items(); result.items($$.index).push_back(result.take_item()); }
  | itemlist PERIOD item  { $$ = $1; result.items($$.index).push_back(result.take_item()); }
  ;

item
  : INTEGER               { result.set_item(false, number_of($1), {}); }
  | ANYONE                { result.set_item(false, 0, {}); }
  | SYMBOL                { result.set_item(true, 0, text_of(lexer, $1)); }
  ;

%%

// A check stops quietly after the report: with no error rule in the grammar
// the parser gives up at once.
void tavik::bafgrammar::parser::error(const std::string& message) {
  if (!result.checking())
    tavik::parsing::parse_error(message);
  tavik::parsing::print_parse_error("PARSE", message);
}
