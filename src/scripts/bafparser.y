// The BAF grammar. A pseudo-token from the lexer selects the start symbol:
// a whole script (BAF files), a trigger list or an action list (texts in
// dialogues). Instructions are compiled as they are reduced, so every
// report points at the instruction it is about.
%require "3.2"
%language "c++"
%define api.namespace {tavik::bafgrammar}
%define api.parser.class {parser}
%define api.value.type variant
%define api.token.constructor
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
namespace detail = tavik::bafparser::detail;

parser::symbol_type yylex(baflexer::Lexer& lexer) {
  using baflexer::Tok;
  const baflexer::token t = lexer.next();
  switch (t.kind) {
    case Tok::start_script: return parser::make_START_SCRIPT();
    case Tok::start_triggers: return parser::make_START_TRIGGERS();
    case Tok::start_actions: return parser::make_START_ACTIONS();
    case Tok::IF: return parser::make_IF();
    case Tok::THEN: return parser::make_THEN();
    case Tok::END: return parser::make_END();
    case Tok::RESPONSE: return parser::make_RESPONSE();
    case Tok::ANYONE: return parser::make_ANYONE();
    case Tok::ActionOverride: return parser::make_ACTIONOVERRIDE();
    case Tok::symbol: return parser::make_SYMBOL(std::string(t.text));
    case Tok::integer: return parser::make_INTEGER(t.value);
    case Tok::trans_ref: return parser::make_TRANS_REF(t.value);
    case Tok::string: return parser::make_STRING(std::string(t.text));
    case Tok::tilde_string: return parser::make_TILDE_STRING(std::string(t.text));
    case Tok::lparen: return parser::make_LPAREN();
    case Tok::rparen: return parser::make_RPAREN();
    case Tok::lbracket: return parser::make_LBRACKET();
    case Tok::rbracket: return parser::make_RBRACKET();
    case Tok::period: return parser::make_PERIOD();
    case Tok::comma: return parser::make_COMMA();
    case Tok::hash: return parser::make_HASH();
    case Tok::bang: return parser::make_NOT();
    case Tok::eof: break;
  }
  return parser::make_YYEOF();
}

BafArg symbol_arg(std::string text) {
  BafArg a;
  a.kind = BafArg::symbol;
  a.text = std::move(text);
  return a;
}

}  // namespace
}  // namespace tavik::bafgrammar
}

%token START_SCRIPT START_TRIGGERS START_ACTIONS
%token IF THEN END RESPONSE ANYONE ACTIONOVERRIDE
%token LPAREN RPAREN LBRACKET RBRACKET PERIOD COMMA HASH NOT
%token <std::string> SYMBOL STRING TILDE_STRING
%token <std::int32_t> INTEGER TRANS_REF

%type <std::vector<tavik::bafparser::BafArg>> args arglist
%type <tavik::bafparser::BafArg> arg
%type <std::string> sound
%type <std::vector<tavik::bafparser::BafItem>> items itemlist
%type <tavik::bafparser::BafItem> item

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
  : SYMBOL LPAREN args RPAREN      { result.add(detail::compile_trigger(false, $1, $3)); }
  | NOT SYMBOL LPAREN args RPAREN  { result.add(detail::compile_trigger(true, $2, $4)); }
  ;

responses
  : %empty
  | responses response
  ;

response
  : RESPONSE HASH INTEGER  { result.start_response($3); } actions
  ;

actions
  : %empty
  | actions action
  ;

action
  : SYMBOL LPAREN args RPAREN      { result.add(detail::compile_action($1, $3)); }
  | ACTIONOVERRIDE LPAREN arg COMMA SYMBOL LPAREN args RPAREN RPAREN
                                   { result.add(detail::compile_override($3, $5, $7)); }
  ;

args
  : %empty                { }
  | arglist               { $$ = std::move($1); }
  ;

arglist
  : arg                   { $$.push_back(std::move($1)); }
  | arglist COMMA arg     { $$ = std::move($1); $$.push_back(std::move($3)); }
  ;

// ANYONE is also taken as a plain symbol, so that an integer argument that
// prints as the 0 entry of EA.IDS or GENERAL.IDS compiles back.
arg
  : SYMBOL                { $$ = symbol_arg(std::move($1)); }
  | ANYONE                { $$ = symbol_arg("ANYONE"); }
  | SYMBOL LPAREN RPAREN  { $$ = detail::empty_call($1); }
  | SYMBOL LPAREN arg RPAREN
                          {
                            $$ = symbol_arg(std::move($1));
                            $$.kind = BafArg::symbol_with_arg;
                            $$.inner = std::make_shared<BafArg>(std::move($3));
                          }
  | INTEGER               { $$.kind = BafArg::integer; $$.number = $1; }
  | STRING                { $$.kind = BafArg::string; $$.text = std::move($1); }
  | TILDE_STRING sound    { $$ = detail::resolve_literal($1, $2, $1, $2); }
  | TILDE_STRING sound TILDE_STRING sound
                          { $$ = detail::resolve_literal($1, $2, $3, $4); }
  | TRANS_REF             { $$ = detail::resolve_translation($1); }
  | LBRACKET items RBRACKET
                          { $$.kind = BafArg::bracket; $$.items = std::move($2); }
  ;

sound
  : %empty                { }
  | LBRACKET SYMBOL RBRACKET
                          { $$ = std::move($2); }
  ;

items
  : %empty                { }
  | itemlist              { $$ = std::move($1); }
  ;

itemlist
  : item                  { $$.push_back(std::move($1)); }
  | itemlist PERIOD item  { $$ = std::move($1); $$.push_back(std::move($3)); }
  ;

item
  : INTEGER               { $$.number = $1; }
  | ANYONE                { $$.number = 0; }
  | SYMBOL                { $$.is_word = true; $$.word = std::move($1); }
  ;

%%

void tavik::bafgrammar::parser::error(const std::string& message) {
  tavik::parsing::parse_error(message);
}
