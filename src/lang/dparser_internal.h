// What the grammar's semantic actions share with dparser.cc: the state of
// one parse and the helpers that build the results. Not for other units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lang/d_tree.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"
#include "lang/tp_log.h"
#include "lang/tp_tree.h"

namespace tavik::dparser {

enum class entry_point { d_file, tra_file, tp2_file, log_file };

// One parse. `current_dlg` and `pending_actions` live here rather than in
// globals, so that a failed parse leaves nothing behind for the next one.
struct session {
  session(dlexer::d_lexer& l, entry_point e, const parser_hooks& h)
      : lexer(l), entry(e), hooks(h), labels(h.labels != nullptr ? *h.labels : own_labels) {}

  dlexer::d_lexer& lexer;
  entry_point entry;
  bool entry_sent = false;
  const parser_hooks& hooks;
  chain_labels own_labels;  // when the hooks bring none
  chain_labels& labels;

  std::optional<std::string> current_dlg;
  std::vector<d_action> pending_actions;  // in the order produced

  std::vector<d_action> d_result;
  std::vector<tra_entry> tra_result;
  tp::TpFile tp_result;
  std::vector<tp::LogEntryText> log_result;
};

// A value carried through the parser's stack out of line. Every entry of
// that stack is as large as the largest value type and is cleared on each
// step, so large records (strings, actions, patches) travel boxed. Assigning
// a T fills the box; converting an rvalue box gives the T back, so grammar
// actions read as if the value were held directly.
template <class T>
class boxed {
 public:
  boxed() = default;
  boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
  boxed& operator=(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  operator T() && { return std::move(*p_); }

 private:
  std::unique_ptr<T> p_;
};

// The current dialogue; parse_error "No current unit (use BEGIN)" when none.
std::string current_dlg_name(const session& s);

// A state with SAY s1 = ... = sk: appends k states chained through fresh
// labels to `out`.
void add_states(const session& s, std::vector<lang::state_ptr>& out,
                std::optional<std::int32_t> weight, std::string trigger, std::string label,
                std::vector<tlk_string> says, std::vector<lang::transition_ptr> transitions);

// Completes `t` with its target and appends it to `out`.
void add_transition(std::vector<lang::transition_ptr>& out, lang::transition_ptr t,
                    lang::transition_target next);

tlk_string local_text(const session& s, std::string male, std::string male_sound,
                      std::string female, std::string female_sound);
tlk_string translation(const session& s, std::int32_t number);
tlk_string forced_string(const session& s, std::int32_t number, const tlk_string& text);

// The syntax checks of D texts: push the nested context "trigger list near
// line L, column C of FILE" (resp. "action list ...") for the hook and
// ignore a parse error; the text stays as written.
void check_trigger_text(const session& s, const std::string& text);
void check_action_text(const session& s, const std::string& text);

// Expression and predicate nodes; parse_error when the tree grows higher
// than kMaxNesting.
tp::TpExprPtr make_expr(tp::TpExpr node);
tp::TpPredicatePtr make_pred(tp::TpPredicate node);
template <class Node>
tp::TpExprPtr binary_expr(tp::TpExprPtr l, tp::TpExprPtr r) {
  const int d = 1 + std::max(l->depth, r->depth);
  return make_expr(tp::TpExpr{Node{std::move(l), std::move(r)}, d});
}
template <class Node>
tp::TpPredicatePtr binary_pred(tp::TpPredicatePtr l, tp::TpPredicatePtr r) {
  const int d = 1 + std::max(l->depth, r->depth);
  return make_pred(tp::TpPredicate{Node{std::move(l), std::move(r)}, d});
}

// APPEND_COL items and ADD_KIT's item list: split at runs of blanks and
// tabs; "$" stands for an empty item.
std::vector<std::string> split_items(const std::string& text);

// parse_error for nesting beyond the limit (checked with the parser's stack).
void check_nesting(std::size_t stack_size);

}  // namespace tavik::dparser
