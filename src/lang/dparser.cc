/*
 * Runs the shared grammar over the lexer for one of four input languages, and holds the helpers
 * that its semantic actions call. Each entry function builds a session on its own stack and passes
 * it to run(), where the parser pulls tokens through yylex and leaves its results in the session,
 * from which the entry function moves them out. The helpers draw on the same session for the
 * hooks, the current dialogue and the label counter. A parse context must already be current,
 * because positions and errors go through it.
 */
#include "lang/dparser.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "core/failure.h"
#include "core/log.h"
#include "core/parsing.h"
#include "lang/dparser.tab.hh"

namespace tavik::dparser {

using gen::grammar;

// ---- The lexer as the grammar sees it -------------------------------------------

namespace gen {

// The first call in a session returns a marker token chosen by s.entry and does not touch the
// lexer; the marker selects the language's branch of the one grammar. Later calls each take one
// token from the lexer.
grammar::symbol_type yylex(session& s) {
  if (!s.entry_sent) {
    s.entry_sent = true;
    switch (s.entry) {
      case entry_point::d_file:
        return grammar::make_START_D();
      case entry_point::tra_file:
        return grammar::make_START_TRA();
      case entry_point::tp2_file:
        return grammar::make_START_TP2();
      case entry_point::log_file:
        return grammar::make_START_LOG();
    }
  }
  dlexer::token t = s.lexer.next();
  using K = dlexer::token_kind;
  switch (t.kind) {
// Expands to one case per value-less token, so each name in TAVIK_D_TOKENS needs a grammar token
// of the same name.
#define TAVIK_D_TOKEN_CASE(name) \
  case K::name:                  \
    return grammar::make_##name();
    TAVIK_D_TOKENS(TAVIK_D_TOKEN_CASE)
#undef TAVIK_D_TOKEN_CASE
    case K::END_OF_INPUT:
      return grammar::make_EOF();
    case K::STRING:
      return grammar::make_STRING(std::move(t.text));
    case K::SOUND:
      return grammar::make_SOUND(std::move(t.text));
    case K::STRING_REF:
      return grammar::make_STRING_REF(t.number);
    case K::TRANS_REF:
      return grammar::make_TRANS_REF(t.number);
    case K::FORCED_STRING_REF:
      return grammar::make_FORCED_STRING_REF(t.number);
  }
  // Every enumerator returns inside the switch; this only gives the function a value on its last
  // path.
  return grammar::make_EOF();
}

}  // namespace gen

// ---- Entry points ---------------------------------------------------------------

namespace {

void run(session& s) {
  grammar parser(s);
  parser.parse();
}

}  // namespace

std::vector<d_action> parse_d_file(dlexer::d_lexer& lexer, const parser_hooks& hooks) {
  session s{lexer, entry_point::d_file, hooks};
  run(s);
  std::vector<d_action> result = std::move(s.d_result);
  // Walks backwards to put the latest action first: results x, y with pending a, b, c give x, y,
  // c, b, a.
  for (auto it = s.pending_actions.rbegin(); it != s.pending_actions.rend(); ++it)
    result.push_back(std::move(*it));
  return result;
}

std::vector<tra_entry> parse_tra_file(dlexer::d_lexer& lexer, const parser_hooks& hooks) {
  session s{lexer, entry_point::tra_file, hooks};
  run(s);
  // The move is explicit because a member of a local object is not moved implicitly on return.
  return std::move(s.tra_result);
}

tp::TpFile parse_tp2_file(dlexer::d_lexer& lexer, const parser_hooks& hooks) {
  session s{lexer, entry_point::tp2_file, hooks};
  run(s);
  return std::move(s.tp_result);
}

std::vector<tp::LogEntryText> parse_log_file(dlexer::d_lexer& lexer) {
  // The session keeps a reference to its hooks, so they need a named object that lives through
  // run(); a temporary would be gone after the next statement.
  const parser_hooks none;
  session s{lexer, entry_point::log_file, none};
  run(s);
  return std::move(s.log_result);
}

std::vector<d_action> parse_d_file(dlexer::d_lexer& lexer) { return parse_d_file(lexer, {}); }

std::vector<tra_entry> parse_tra_file(dlexer::d_lexer& lexer) { return parse_tra_file(lexer, {}); }

tp::TpFile parse_tp2_file(dlexer::d_lexer& lexer) { return parse_tp2_file(lexer, {}); }

// ---- Script checks ---------------------------------------------------------------

namespace {

void append_decimal(std::string& out, int value) {
  // Room for a 32-bit int at its longest, the 11 characters of -2147483648. to_chars writes no
  // terminator, hence the append by range.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// "trigger list near line L, column C of FILE": built for every script of a
// D file, so without the formatter.
std::string script_context_name(std::string_view what, const parsing::parse_context& c) {
  std::string name;
  // The fixed words take 29 of the 48 extra characters, leaving 19 for the two numbers; longer
  // ones only cost a reallocation.
  name.reserve(what.size() + c.file.size() + 48);
  name += what;
  name += " list near line ";
  append_decimal(name, c.line);
  name += ", column ";
  append_decimal(name, c.column);
  name += " of ";
  name += c.file;
  return name;
}

void check_script(const char* what,
                  const std::function<void(const std::string&, const std::string&)>& hook,
                  const std::string& text) {
  if (!hook)
    return;
  // Built before the hook runs, while the current context is still that of the D text.
  const std::string name = script_context_name(what, parsing::current_parse_context());
  // Whatever the check leaves on the context stack goes, also on a failure.
  struct restore_depth {
    std::size_t depth;
    ~restore_depth() {
      while (parsing::parse_context_depth() > depth)
        parsing::pop_parse_context();
    }
  } restore{parsing::parse_context_depth()};
  // Only Parse_error stops here. Other exceptions pass on to the caller, and restore still pops
  // the extra contexts as they unwind.
  try {
    hook(name, text);
  } catch (const parsing::Parse_error&) {
    // Reported in the nested context already; the D text keeps the script.
  }
}

}  // namespace

void check_trigger_text(const session& s, const std::string& text) {
  check_script("trigger", s.hooks.check_trigger, text);
}

void check_action_text(const session& s, const std::string& text) {
  check_script("action", s.hooks.check_action, text);
}

// ---- Chain labels -----------------------------------------------------------------

std::string chain_labels::fresh() {
  ++count_;
  return util::format("!chain_%d", count_);
}

// ---- Helpers of the semantic actions ---------------------------------------------

std::string current_dlg_name(const session& s) {
  if (!s.current_dlg)
    parsing::parse_error("No current unit (use BEGIN)");
  return *s.current_dlg;
}

// Only the first state gets the weight, trigger and written label; only the last gets the written
// transitions. With says A, B, C and four labels already drawn, A leads to B (!chain_5) and B to C
// (!chain_6). At least one string is required, since the last state is used unconditionally.
void add_states(const session& s, std::vector<lang::state_ptr>& out,
                std::optional<std::int32_t> weight, std::string trigger, std::string label,
                std::vector<tlk_string> says, std::vector<lang::transition_ptr> transitions) {
  const std::size_t first = out.size();
  // A single SAY needs no dialogue name, so it works without a current one. For a chain the name
  // is fetched before anything is appended, so an error leaves `out` unchanged.
  const std::string dialogue = says.size() > 1 ? current_dlg_name(s) : std::string();
  for (std::size_t i = 0; i < says.size(); ++i) {
    auto st = std::make_shared<lang::dlg_state>();
    st->say_text = std::move(says[i]);
    if (i == 0) {
      st->state_trigger = std::move(trigger);
      st->weight = weight;
      st->label = std::move(label);
    }
    out.push_back(std::move(st));
  }
  // Taken only after the last push_back, which may move the vector's storage; that is also why
  // `first` is an index.
  const std::span<lang::state_ptr> states(out.begin() + static_cast<std::ptrdiff_t>(first),
                                          out.end());
  // Chain each state to the next through a fresh label, in string order.
  for (std::size_t i = 0; i + 1 < states.size(); ++i) {
    states[i + 1]->label = s.labels.fresh();
    auto t = std::make_shared<lang::dlg_transition>();
    t->next = lang::symbolic{dialogue, states[i + 1]->label};
    states[i]->transitions.push_back(std::move(t));
  }
  states.back()->transitions = std::move(transitions);
}

void add_transition(std::vector<lang::transition_ptr>& out, lang::transition_ptr t,
                    lang::transition_target next) {
  t->next = std::move(next);
  // Most states have a few transitions: room for them at the first.
  if (out.empty())
    out.reserve(4);
  out.push_back(std::move(t));
}

tlk_string local_text(const session& s, std::string male, std::string male_sound,
                      std::string female, std::string female_sound) {
  lang::string_pair p;
  p.male_text = std::move(male);
  p.male_sound = std::move(male_sound);
  p.female_text = std::move(female);
  p.female_sound = std::move(female_sound);
  // The hook must see the pair before it is moved into the result.
  if (s.hooks.collect)
    s.hooks.collect(p);
  return lang::local_string{std::move(p)};
}

tlk_string translation(const session& s, std::int32_t number) {
  const tlk_string ref = lang::tra_ref{number};
  return s.hooks.resolve ? s.hooks.resolve(ref) : ref;
}

tlk_string forced_string(const session& s, std::int32_t number, const tlk_string& text) {
  if (!s.hooks.set_forced)
    throw Failure("cannot set strings at this point: no game loaded");
  return s.hooks.set_forced(number, text);
}

// Children pass this check before they can become part of a parent, so excess height is caught at
// the first node beyond the limit: 1000 is accepted, 1001 is not. Nodes are const afterwards,
// which keeps the stored depth true.
tp::TpExprPtr make_expr(tp::TpExpr node) {
  if (node.depth > kMaxNesting)
    parsing::parse_error("expression nested too deeply");
  return std::make_shared<const tp::TpExpr>(std::move(node));
}

tp::TpPredicatePtr make_pred(tp::TpPredicate node) {
  if (node.depth > kMaxNesting)
    parsing::parse_error("condition nested too deeply");
  return std::make_shared<const tp::TpPredicate>(std::move(node));
}

// Runs of separators count as one, so an empty item can only be written as "$": "a  $ b" gives
// "a", "" and "b". A "$" within a longer word stays as it is, and blank text gives no items.
std::vector<std::string> split_items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    // Without this stop, trailing blanks would add an empty item.
    if (i == text.size())
      break;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t')
      ++j;
    std::string item = text.substr(i, j - i);
    items.push_back(item == "$" ? std::string() : std::move(item));
    i = j;
  }
  return items;
}

// Covers constructs still open on the parser's stack, for which make_expr and make_pred have no
// finished node to measure yet. Up to 4000 entries are accepted.
void check_nesting(std::size_t stack_size) {
  // Each level of nesting takes a few entries of the parser's stack.
  if (stack_size > static_cast<std::size_t>(kMaxNesting) * 4)
    parsing::parse_error("nesting too deep");
}

}  // namespace tavik::dparser
