/* The grammar of D, TRA and TP2 files and of the install log. One LALR(1)
   parser with four entry points: the lexer wrapper sends one of the
   pseudo-tokens START_D, START_TRA, START_TP2 or START_LOG first. */

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {tavik::dparser::gen}
%define api.parser.class {grammar}
%define api.token.constructor
%define api.value.type variant
%define api.value.automove
%define api.token.prefix {TOK_}
%param {session& ps}
%expect 0

%code requires {
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lang/dparser.h"
#include "lang/dparser_internal.h"
#include "core/bytes.h"

namespace tavik::dparser {
// A chain line before its group gives it a speaker.
struct raw_chain_line {
  std::optional<std::string> trigger;
  std::optional<std::string> action;
  tlk_string text;
};
// A CHAIN2 line after the first: its separator (true for "==") and text.
struct chain2_step {
  bool switch_speaker;
  tlk_string text;
};
// The entry of a CHAIN3: IF [WEIGHT #n] script THEN.
struct chain_entry {
  std::optional<std::string> trigger;
  std::optional<std::int32_t> weight;
};
struct appendi_head {
  std::string name;
  std::optional<std::string> saved;
};
}  // namespace tavik::dparser
}

%code {
namespace tavik::dparser::gen {
grammar::symbol_type yylex(session& ps);
}
#define NEST() ::tavik::dparser::check_nesting(yystack_.size())
}

/* Entry points. */
%token START_D START_TRA START_TP2 START_LOG

/* Value-less tokens. The lexer's token list is made from these lines (up to
   EOF) at build time: cmake/grammar_tokens.cmake. */
%token ACTION_IF ADD_KIT ADD_MUSIC ADD_STATE_TRIGGER ADD_TRANS_TRIGGER ALLOW_MISSING
%token AND OR NOT ELSE LPAREN RPAREN APPEND APPENDI APPEND_COL ASK_EVERY_COMPONENT
%token AT_EXIT AT_INTERACTIVE_EXIT AT_INTERACTIVE_UNINSTALL AT_UNINSTALL AUTHOR AUTO_TRA
%token BACKUP BEGIN CHAIN2 CHAIN3 COMPILE COPY COPY_EXISTING COPY_EXISTING_REGEXP
%token COPY_RANDOM COPY_TRANS DELETE_BYTES DO END EQUALS EQUALSEQUALS EXIT EXTEND_BOTTOM
%token EXTEND_BOTTOM_REGEXP EXTEND_TOP EXTEND_TOP_REGEXP EXTERN FAIL FILE_CONTAINS
%token FILE_EXISTS FILE_EXISTS_IN_GAME FILE_SIZE FLAGS FORBID_FILE GOTO GT GTE LT LTE IF
%token IF_EVAL IF_SIZE_IS INSERT_BYTES INTERJECT INTERJECT_COPY_TRANS JOURNAL LANGUAGE
%token MENU_STYLE MKDIR PLUS MINUS TIMES DIVIDE PRINT RANDOM_SEED READ_BYTE READ_LONG
%token READ_SHORT REPLACE REPLACE_ACTION_TEXT REPLACE_BCS_BLOCK REPLACE_SAY
%token REPLACE_STATE_TRIGGER REPLACE_TEXTUALLY REPLACE_TRIGGER_TEXT REPLY REQUIRE_FILE SAY
%token SET_WEIGHT STRING_SET THEN UNINSTALL UNLESS USING WEIGHT WRITE_ASCII WRITE_BYTE
%token WRITE_LONG WRITE_SHORT
%token EOF 0

%token <std::string> STRING SOUND
%token <std::int32_t> STRING_REF TRANS_REF FORCED_STRING_REF

/* Expression and predicate levels, lowest first. "=" takes the nearest
   operand on its left and everything after it on its right: the token binds
   tighter than anything, the rule looser than anything. */
%precedence EQUALS_RULE
%left AND
%left OR
%left PLUS MINUS
%left TIMES DIVIDE
%left GT GTE LT LTE
%precedence NOT
%precedence EQUALS

/* Strings. */
%type <tlk_string> string
%type <std::string> dlg_name dlg_name_set trigger_script action_script
%type <std::vector<std::string>> strings labels

/* D. */
%type <std::vector<d_action>> d_actions
%type <boxed<d_action>> d_action
%type <std::int32_t> flags_opt position_opt
%type <std::vector<lang::state_ptr>> states
%type <std::optional<std::int32_t>> weight_opt
%type <boxed<appendi_head>> appendi_head
%type <std::vector<tlk_string>> say_texts
%type <std::vector<lang::transition_ptr>> transitions
%type <lang::transition_ptr> trans_trigger features
%type <std::optional<std::string>> chain_trigger_opt chain_action_opt
%type <boxed<lang::transition_target>> chain_end
%type <std::vector<chain2_step>> chain2_rest
%type <boxed<chain_entry>> chain_entry_opt
%type <std::vector<raw_chain_line>> chain_lines
%type <boxed<raw_chain_line>> chain_line
%type <std::vector<chain_line>> chain_groups

/* TRA and log. */
%type <std::vector<tra_entry>> tra_entries
%type <std::vector<tp::LogEntryText>> log_entries

/* TP2. */
%type <std::vector<tp::TpFlag>> tp_flags
%type <tp::TpFlag> tp_flag
%type <std::vector<std::string>> allow_missing_opt using_opt
%type <std::vector<tp::TpLanguage>> languages
%type <boxed<tp::TpLanguage>> language
%type <std::vector<tp::TpComponent>> components
%type <boxed<tp::TpComponent>> component
%type <std::vector<tp::TpAction>> tp_actions else_opt
%type <boxed<tp::TpAction>> tp_action
%type <std::vector<std::pair<std::string, std::string>>> file_pairs
%type <std::vector<tp::TpPatch>> patches
%type <boxed<tp::TpPatch>> patch
%type <std::vector<tp::TpWhen>> whens
%type <tp::TpWhen> when
%type <tp::TpExprPtr> expr
%type <tp::TpPredicatePtr> predicate
%type <std::int32_t> integer

%start start

%%

start:
  START_D d_actions EOF        { ps.d_result = $2; }
| START_TRA tra_entries EOF    { ps.tra_result = $2; }
| START_TP2 tp2_file EOF
| START_LOG log_entries EOF    { ps.log_result = $2; }
;

/* ---- Strings ------------------------------------------------------------- */

/* A text with optional sound, then optionally the female text and sound.
   Spelled out rather than with an optional-sound rule: strings are the most
   frequent construct, and each empty reduction costs a parser step. */
string:
  STRING                       { std::string t = $1; std::string f = t;
                                 $$ = local_text(ps, std::move(t), {}, std::move(f), {}); }
| STRING SOUND                 { std::string t = $1; std::string snd = $2;
                                 std::string f = t; std::string fsnd = snd;
                                 $$ = local_text(ps, std::move(t), std::move(snd), std::move(f),
                                                 std::move(fsnd)); }
| STRING STRING                { $$ = local_text(ps, $1, {}, $2, {}); }
| STRING SOUND STRING          { $$ = local_text(ps, $1, $2, $3, {}); }
| STRING STRING SOUND          { $$ = local_text(ps, $1, {}, $2, $3); }
| STRING SOUND STRING SOUND    { $$ = local_text(ps, $1, $2, $3, $4); }
| STRING_REF                   { $$ = lang::strref{$1}; }
| TRANS_REF                    { $$ = translation(ps, $1); }
| FORCED_STRING_REF { NEST(); } string
                               { $$ = forced_string(ps, $1, $3); }
;

strings:
  %empty                       { $$ = std::vector<std::string>(); }
| strings STRING               { $$ = $1; $$.push_back($2); }
;

/* ---- D files ------------------------------------------------------------- */

d_actions:
  %empty                       { $$ = std::vector<d_action>(); }
| d_actions d_action           { $$ = $1; $$.push_back($2); }
;

/* A dialogue name, upper-cased. */
dlg_name:
  STRING                       { $$ = util::to_upper($1); }
;

/* A dialogue name that becomes the current dialogue as soon as it is read. */
dlg_name_set:
  STRING                       { $$ = util::to_upper($1); ps.current_dlg = $$; }
;

d_action:
  BEGIN dlg_name_set flags_opt states
      { lang::dlg d; d.name = $2; d.flags = $3; d.states = $4;
        $$ = create_dlg{std::move(d)}; }
| APPEND dlg_name_set states END
      { ps.current_dlg.reset(); $$ = append_states{$2, $3}; }
| EXTEND_TOP dlg_name_set labels position_opt transitions END
      { ps.current_dlg.reset(); $$ = extend_top{$2, $3, $4, $5}; }
| EXTEND_BOTTOM dlg_name_set labels position_opt transitions END
      { ps.current_dlg.reset(); $$ = extend_bottom{$2, $3, $4, $5}; }
| REPLACE dlg_name_set states END
      { ps.current_dlg.reset(); $$ = replace_states{$2, $3}; }
| REPLACE_SAY dlg_name STRING string
      { $$ = replace_say{$2, $3, $4}; }
| ADD_STATE_TRIGGER dlg_name_set STRING STRING labels
      { std::vector<std::string> l{$3}; for (auto& x : $5) l.push_back(std::move(x));
        ps.current_dlg.reset(); $$ = add_state_trigger{$2, std::move(l), $4}; }
| ADD_TRANS_TRIGGER dlg_name_set STRING STRING labels
      { std::vector<std::string> l{$3}; for (auto& x : $5) l.push_back(std::move(x));
        ps.current_dlg.reset(); $$ = add_trans_trigger{$2, std::move(l), $4}; }
| REPLACE_STATE_TRIGGER dlg_name_set STRING STRING labels
      { std::vector<std::string> l{$3}; for (auto& x : $5) l.push_back(std::move(x));
        ps.current_dlg.reset(); $$ = replace_state_trigger{$2, std::move(l), $4}; }
| SET_WEIGHT dlg_name STRING STRING_REF
      { $$ = set_weight{$2, $3, $4}; }
| CHAIN3 chain_entry_opt dlg_name_set STRING chain_lines chain_groups chain_end
      { const chain_entry e = $2; const std::string speaker = $3;
        std::vector<chain_line> lines;
        for (auto& l : $5) lines.push_back({speaker, l.trigger, l.action, l.text});
        for (auto& l : $6) lines.push_back(std::move(l));
        auto t = std::make_shared<lang::dlg_transition>(); t->next = lang::transition_target($7);
        $$ = chain3{e.trigger, e.weight, speaker, $4, std::move(lines), {t}, std::nullopt}; }
| INTERJECT dlg_name_set STRING STRING chain_groups END dlg_name STRING
      { auto t = std::make_shared<lang::dlg_transition>();
        t->next = lang::symbolic{$7, $8};
        $$ = chain3{std::nullopt, std::nullopt, $2, $3, $5, {t}, $4}; }
| INTERJECT_COPY_TRANS dlg_name_set STRING STRING chain_groups END
      { auto t = std::make_shared<lang::dlg_transition>();
        std::string name = $2; std::string label = $3;
        t->next = lang::copy_trans{name, label};
        $$ = chain3{std::nullopt, std::nullopt, name, label, $5, {t}, $4}; }
| REPLACE_TRIGGER_TEXT dlg_name STRING STRING
      { $$ = replace_trigger_text{$2, $3, $4}; }
| REPLACE_ACTION_TEXT dlg_name STRING STRING
      { $$ = replace_action_text{$2, $3, $4}; }
;

flags_opt:
  %empty                       { $$ = 0; }
| STRING                       { $$ = parsing::parse_int($1); }
;

position_opt:
  %empty                       { $$ = 0; }
| STRING_REF                   { $$ = $1; }
;

labels:
  strings                      { $$ = $1; }
;

/* A state list. A state with several SAY texts adds several states;
   APPENDI and CHAIN2 add none (their actions go to pending_actions). */
states:
  %empty                       { $$ = std::vector<lang::state_ptr>(); }
| states IF trigger_script then_begin STRING SAY say_texts transitions END
      { $$ = $1; add_states(ps, $$, std::nullopt, $3, $5, $7, $8); }
| states IF WEIGHT STRING_REF trigger_script then_begin STRING SAY say_texts transitions END
      { $$ = $1; add_states(ps, $$, $4, $5, $7, $9, $10); }
| states appendi_head states END
      { $$ = $1; appendi_head h = $2; ps.current_dlg = h.saved;
        ps.pending_actions.push_back(append_states{h.name, $3}); }
| states CHAIN2 dlg_name STRING string chain2_rest END dlg_name STRING
      { $$ = $1; const std::string name = $3;
        chain2 c{name, $4, {}, $8, $9};
        std::string speaker = name;
        c.lines.push_back({speaker, $5});
        std::optional<std::string> other;
        for (auto& step : $6) {
          if (step.switch_speaker) {
            if (!other) other = current_dlg_name(ps);
            speaker = speaker == name ? *other : name;
          }
          c.lines.push_back({speaker, std::move(step.text)});
        }
        ps.pending_actions.push_back(std::move(c)); }
;

appendi_head:
  APPENDI STRING
      { NEST(); appendi_head h{util::to_upper($2), ps.current_dlg};
        ps.current_dlg = h.name; $$ = std::move(h); }
;

weight_opt:
  %empty                       { $$ = std::nullopt; }
| WEIGHT STRING_REF            { $$ = $2; }
;

/* The optional THEN and BEGIN of a state, as one step. */
then_begin: %empty | THEN | BEGIN | THEN BEGIN;

/* A trigger script, syntax-checked when it is not empty. */
trigger_script:
  STRING                       { if (!$1.empty()) check_trigger_text(ps, $1); $$ = std::move($1); }
;

action_script:
  STRING                       { check_action_text(ps, $1); $$ = std::move($1); }
;

say_texts:
  string                       { $$ = std::vector<tlk_string>(); $$.push_back($1); }
| say_texts EQUALS string      { $$ = $1; $$.push_back($3); }
;

/* Each transition is reduced straight into the list with its target, and
   the optional THEN is spelled out: transitions are many, and each
   reduction costs a parser step. */
transitions:
  %empty                       { $$ = std::vector<lang::transition_ptr>(); }
| transitions IF features GOTO STRING
      { $$ = $1; add_transition($$, $3, lang::symbolic{current_dlg_name(ps), $5}); }
| transitions IF features EXTERN dlg_name STRING
      { $$ = $1; add_transition($$, $3, lang::symbolic{$5, $6}); }
| transitions IF features EXIT
      { $$ = $1; add_transition($$, $3, lang::exit_target{}); }
| transitions COPY_TRANS dlg_name STRING
      { $$ = $1; add_transition($$, std::make_shared<lang::dlg_transition>(),
                                lang::copy_trans{$3, $4}); }
;

/* A transition's trigger starts the transition: trigger_script in one step,
   none when empty. */
trans_trigger:
  STRING                       { auto t = std::make_shared<lang::dlg_transition>();
                                 std::string text = $1;
                                 if (!text.empty()) {
                                   check_trigger_text(ps, text);
                                   t->trigger = std::move(text);
                                 }
                                 $$ = std::move(t); }
;

/* The trigger and features of a transition, applied in order to the
   transition they build (a later one of a kind replaces an earlier one). */
features:
  trans_trigger                { $$ = $1; }
| trans_trigger THEN           { $$ = $1; }
| features REPLY string        { $$ = $1; $$->reply_text = $3; }
| features DO STRING           { std::string a = $3; check_action_text(ps, a);
                                 $$ = $1; $$->action = std::move(a); }
| features JOURNAL string      { $$ = $1; $$->journal_text = $3; }
| features FLAGS STRING        { $$ = $1; $$->flags = parsing::parse_int($3); }
;

chain2_rest:
  %empty                       { $$ = std::vector<chain2_step>(); }
| chain2_rest EQUALS string    { $$ = $1; $$.push_back({false, $3}); }
| chain2_rest EQUALSEQUALS string
                               { $$ = $1; $$.push_back({true, $3}); }
;

chain_entry_opt:
  %empty                       { $$ = chain_entry{}; }
| IF weight_opt trigger_script THEN
                               { $$ = chain_entry{$3, $2}; }
;

/* One group of lines joined by "=": each takes the first line's trigger. */
chain_lines:
  chain_line                   { $$ = std::vector<raw_chain_line>(); $$.push_back($1); }
| chain_lines EQUALS chain_line
      { $$ = $1; raw_chain_line l = $3; l.trigger = $$.front().trigger;
        $$.push_back(std::move(l)); }
;

chain_line:
  chain_trigger_opt string chain_action_opt
                               { $$ = raw_chain_line{$1, $3, $2}; }
;

chain_trigger_opt:
  %empty                       { $$ = std::nullopt; }
| IF trigger_script THEN       { $$ = $2; }
;

chain_action_opt:
  %empty                       { $$ = std::nullopt; }
| DO action_script             { $$ = $2; }
;

/* "== name lines" groups, flattened with their speakers. */
chain_groups:
  %empty                       { $$ = std::vector<chain_line>(); }
| chain_groups EQUALSEQUALS dlg_name chain_lines
      { $$ = $1; const std::string speaker = $3;
        for (auto& l : $4) $$.push_back({speaker, l.trigger, l.action, l.text}); }
;

chain_end:
  END dlg_name STRING          { $$ = lang::symbolic{$2, $3}; }
| EXTERN dlg_name STRING       { $$ = lang::symbolic{$2, $3}; }
| COPY_TRANS dlg_name STRING   { $$ = lang::copy_trans{$2, $3}; }
| EXIT                         { $$ = lang::exit_target{}; }
;

/* ---- TRA files and the install log -------------------------------------- */

tra_entries:
  %empty                       { $$ = std::vector<tra_entry>(); }
| tra_entries TRANS_REF EQUALS string
                               { $$ = std::move($1); $$.push_back(tra_entry{$2, std::move($4)}); }
;

log_entries:
  %empty                       { $$ = std::vector<tp::LogEntryText>(); }
| log_entries STRING STRING_REF STRING_REF
                               { $$ = $1; $$.push_back(tp::LogEntryText{$2, $3, $4}); }
;

/* ---- TP2 files ------------------------------------------------------------ */

tp2_file:
  BACKUP STRING AUTHOR STRING tp_flags allow_missing_opt languages components
      { tp::TpFile& f = ps.tp_result;
        f.backup_dir = $2; f.author = $4; f.flags = $5; f.allow_missing = $6;
        f.languages = $7; f.components = $8; }
;

tp_flags:
  %empty                       { $$ = std::vector<tp::TpFlag>(); }
| tp_flags tp_flag             { $$ = $1; $$.push_back($2); }
;

tp_flag:
  AUTO_TRA STRING              { $$ = tp::flag::AutoTra{$2}; }
| MENU_STYLE STRING            { $$ = tp::flag::MenuStyle{$2}; }
| ASK_EVERY_COMPONENT          { $$ = tp::flag::AskEveryComponent{}; }
;

allow_missing_opt:
  %empty                       { $$ = std::vector<std::string>(); }
| ALLOW_MISSING strings        { $$ = $2; for (auto& n : $$) n = util::to_upper(n); }
;

languages:
  %empty                       { $$ = std::vector<tp::TpLanguage>(); }
| languages language           { $$ = $1; $$.push_back($2); }
;

language:
  LANGUAGE STRING STRING strings
                               { $$ = tp::TpLanguage{$2, $3, $4}; }
;

components:
  %empty                       { $$ = std::vector<tp::TpComponent>(); }
| components component         { $$ = $1; $$.push_back($2); }
;

component:
  BEGIN string tp_actions      { $$ = tp::TpComponent{$2, $3}; }
;

tp_actions:
  %empty                       { $$ = std::vector<tp::TpAction>(); }
| tp_actions tp_action         { $$ = $1; $$.push_back($2); }
;

tp_action:
  COPY file_pairs patches whens
      { $$ = tp::TpAction{tp::action::Copy{false, false, $2, $3, $4}}; }
| COPY_EXISTING file_pairs patches whens
      { $$ = tp::TpAction{tp::action::Copy{true, false, $2, $3, $4}}; }
| COPY_EXISTING_REGEXP file_pairs patches whens
      { $$ = tp::TpAction{tp::action::Copy{true, true, $2, $3, $4}}; }
| COPY_RANDOM strings patches
      { $$ = tp::TpAction{tp::action::CopyRandom{$2, $3}}; }
| RANDOM_SEED integer
      { $$ = tp::TpAction{tp::action::RandomSeed{$2}}; }
| COMPILE strings using_opt
      { $$ = tp::TpAction{tp::action::Compile{$2, $3}}; }
| MKDIR strings
      { $$ = tp::TpAction{tp::action::Mkdir{$2}}; }
| REQUIRE_FILE STRING string
      { $$ = tp::TpAction{tp::action::RequireFile{$2, $3}}; }
| FORBID_FILE STRING string
      { $$ = tp::TpAction{tp::action::ForbidFile{$2, $3}}; }
| APPEND STRING STRING whens
      { $$ = tp::TpAction{tp::action::Append{$2, $3, $4}}; }
| APPEND_COL STRING STRING whens
      { $$ = tp::TpAction{tp::action::AppendCol{$2, split_items($3), $4}}; }
| EXTEND_TOP STRING STRING patches using_opt
      { $$ = tp::TpAction{tp::action::ExtendTop{false, $2, $3, $4, $5}}; }
| EXTEND_BOTTOM STRING STRING patches using_opt
      { $$ = tp::TpAction{tp::action::ExtendBottom{false, $2, $3, $4, $5}}; }
| EXTEND_TOP_REGEXP STRING STRING patches using_opt
      { $$ = tp::TpAction{tp::action::ExtendTop{true, $2, $3, $4, $5}}; }
| EXTEND_BOTTOM_REGEXP STRING STRING patches using_opt
      { $$ = tp::TpAction{tp::action::ExtendBottom{true, $2, $3, $4, $5}}; }
| AT_EXIT STRING
      { $$ = tp::TpAction{tp::action::AtExit{$2}}; }
| AT_INTERACTIVE_EXIT STRING
      { $$ = tp::TpAction{tp::action::AtInteractiveExit{$2}}; }
| AT_UNINSTALL STRING
      { $$ = tp::TpAction{tp::action::AtUninstall{$2}}; }
| AT_INTERACTIVE_UNINSTALL STRING
      { $$ = tp::TpAction{tp::action::AtInteractiveUninstall{$2}}; }
| ADD_KIT STRING STRING STRING STRING STRING STRING STRING STRING STRING STRING STRING
  STRING STRING STRING SAY string SAY string SAY string
      { tp::KitRecord k{$2, $3, $4, $5, $6, $7, $8, $10, $9, $11, $12, $17, $19, $21,
                        $13, split_items($15), $14};
        $$ = tp::TpAction{tp::action::AddKit{std::make_shared<const tp::KitRecord>(std::move(k))}}; }
| ADD_MUSIC STRING STRING
      { $$ = tp::TpAction{tp::action::AddMusic{$2, $3}}; }
| STRING_SET STRING string
      { $$ = tp::TpAction{tp::action::StringSet{$2, $3}}; }
| UNINSTALL STRING integer
      { $$ = tp::TpAction{tp::action::Uninstall{$2, $3}}; }
| FAIL string
      { $$ = tp::TpAction{tp::action::Fail{$2}}; }
| PRINT string
      { $$ = tp::TpAction{tp::action::Print{$2}}; }
| ACTION_IF predicate THEN BEGIN { NEST(); } tp_actions END else_opt
      { $$ = tp::TpAction{tp::action::If{$2, $6, $8}}; }
;

else_opt:
  %empty                       { $$ = std::vector<tp::TpAction>(); }
| ELSE BEGIN { NEST(); } tp_actions END
                               { $$ = $4; }
;

file_pairs:
  %empty                       { $$ = std::vector<std::pair<std::string, std::string>>(); }
| file_pairs STRING STRING     { $$ = $1; $$.emplace_back($2, $3); }
;

using_opt:
  %empty                       { $$ = std::vector<std::string>(); }
| USING strings                { $$ = $2; }
;

integer:
  STRING                       { $$ = parsing::parse_int($1); }
;

patches:
  %empty                       { $$ = std::vector<tp::TpPatch>(); }
| patches patch                { $$ = $1; $$.push_back($2); }
;

patch:
  SAY STRING string            { $$ = tp::patch::Say{$2, $3}; }
| REPLACE STRING string        { $$ = tp::patch::Replace{$2, $3}; }
| REPLACE_TEXTUALLY STRING STRING
                               { $$ = tp::patch::ReplaceTextually{$2, $3}; }
| REPLACE_BCS_BLOCK STRING STRING
                               { $$ = tp::patch::ReplaceBcsBlock{$2, $3}; }
| WRITE_BYTE STRING expr       { $$ = tp::patch::WriteByte{$2, $3}; }
| WRITE_SHORT STRING expr      { $$ = tp::patch::WriteShort{$2, $3}; }
| WRITE_LONG STRING expr       { $$ = tp::patch::WriteLong{$2, $3}; }
| READ_BYTE STRING STRING      { $$ = tp::patch::ReadByte{$2, $3}; }
| READ_SHORT STRING STRING     { $$ = tp::patch::ReadShort{$2, $3}; }
| READ_LONG STRING STRING      { $$ = tp::patch::ReadLong{$2, $3}; }
| WRITE_ASCII STRING STRING    { $$ = tp::patch::WriteAscii{$2, $3}; }
| INSERT_BYTES integer integer { $$ = tp::patch::InsertBytes{$2, $3}; }
| DELETE_BYTES integer integer { $$ = tp::patch::DeleteBytes{$2, $3}; }
;

whens:
  %empty                       { $$ = std::vector<tp::TpWhen>(); }
| whens when                   { $$ = $1; $$.push_back($2); }
;

when:
  IF STRING                    { $$ = tp::when::If{$2}; }
| UNLESS STRING                { $$ = tp::when::Unless{$2}; }
| IF_SIZE_IS integer           { $$ = tp::when::IfSizeIs{$2}; }
| IF_EVAL expr                 { $$ = tp::when::IfEval{$2}; }
;

expr:
  STRING                       { $$ = make_expr(tp::TpExpr{tp::expr::Value{$1}, 1}); }
| LPAREN { NEST(); } expr RPAREN
                               { $$ = $3; }
| NOT { NEST(); } expr         { tp::TpExprPtr e = $3; const int d = e->depth + 1;
                                 $$ = make_expr(tp::TpExpr{tp::expr::Not{std::move(e)}, d}); }
| expr PLUS expr               { $$ = binary_expr<tp::expr::Plus>($1, $3); }
| expr MINUS expr              { $$ = binary_expr<tp::expr::Minus>($1, $3); }
| expr TIMES expr              { $$ = binary_expr<tp::expr::Times>($1, $3); }
| expr DIVIDE expr             { $$ = binary_expr<tp::expr::Divide>($1, $3); }
| expr AND expr                { $$ = binary_expr<tp::expr::And>($1, $3); }
| expr OR expr                 { $$ = binary_expr<tp::expr::Or>($1, $3); }
| expr GT expr                 { $$ = binary_expr<tp::expr::Gt>($1, $3); }
| expr GTE expr                { $$ = binary_expr<tp::expr::Gte>($1, $3); }
| expr LT expr                 { $$ = binary_expr<tp::expr::Lt>($1, $3); }
| expr LTE expr                { $$ = binary_expr<tp::expr::Lte>($1, $3); }
| expr EQUALS { NEST(); } expr %prec EQUALS_RULE
                               { $$ = binary_expr<tp::expr::Equals>($1, $4); }
;

predicate:
  FILE_EXISTS STRING           { $$ = make_pred(tp::TpPredicate{tp::pred::FileExists{$2}, 1}); }
| FILE_EXISTS_IN_GAME STRING   { $$ = make_pred(tp::TpPredicate{tp::pred::FileExistsInGame{$2}, 1}); }
| FILE_SIZE STRING integer     { $$ = make_pred(tp::TpPredicate{tp::pred::FileSize{$2, $3}, 1}); }
| FILE_CONTAINS STRING STRING  { $$ = make_pred(tp::TpPredicate{tp::pred::FileContains{$2, $3}, 1}); }
| NOT { NEST(); } predicate    { tp::TpPredicatePtr p = $3; const int d = p->depth + 1;
                                 $$ = make_pred(tp::TpPredicate{tp::pred::Not{std::move(p)}, d}); }
| LPAREN { NEST(); } predicate RPAREN
                               { $$ = $3; }
| predicate AND predicate      { $$ = binary_pred<tp::pred::And>($1, $3); }
| predicate OR predicate       { $$ = binary_pred<tp::pred::Or>($1, $3); }
;

%%

void tavik::dparser::gen::grammar::error(const std::string& message) {
  parsing::parse_error(message);
}
