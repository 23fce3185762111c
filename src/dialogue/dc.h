// The dialogue compiler: carries out a list of D actions on dialogues. It
// creates the dialogues that BEGIN names, loads the existing ones that other
// actions name, expands COPY_TRANS, applies every action, then resolves
// strings and labels, leaving finished dialogues in a table that the caller
// saves. The passes run in that order so that forward references work:
// every dialogue exists before any action is applied, and labels are
// resolved only after all states have been added.
//
// The driver (and the installer's COMPILE) queue the actions of every D file
// of a run, compile them in one call, save the table and reset it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue/dlg.h"
#include "lang/d_tree.h"
#include "lang/dparser.h"

namespace tavik::load {
struct game;
}

namespace tavik::tra {
struct string_session;
}

namespace tavik::dc {

// What the compiler needs of the game. `load` returns the dialogue NAME.DLG
// as the game holds it (loose files searched) and throws when it is missing;
// `resolve_strings` turns every text of a dialogue into a string number.
struct game_services {
  std::function<dlg::dlg(const std::string& name)> load;
  std::function<void(dlg::dlg& d)> resolve_strings;
};

// The dialogues created or loaded by the compilation, by upper-case name,
// in the order they entered the table (the order of postprocessing and so
// of new string numbers).
class dialogue_table {
 public:
  bool contains(const std::string& name) const;
  // nullptr when absent. Pointers stay valid until `clear`.
  dlg::dlg* find(const std::string& name);
  const dlg::dlg* find(const std::string& name) const;
  dlg::dlg& add(dlg::dlg d);
  // Every dialogue, in the order added.
  std::vector<dlg::dlg*> in_order();
  std::size_t size() const { return order_.size(); }
  void clear();

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::unique_ptr<dlg::dlg>> order_;
};

// What the compiler keeps between the D files of a run: the dialogues of
// the compilation and the actions queued for the next one. The driver makes
// one per run and hands it down; two sessions never see each other's
// dialogues or actions.
struct compile_session {
  dialogue_table dialogues;               // `available_dlgs`
  std::vector<dparser::d_action> queued;  // queued by queue_d until the compilation
  // The run's chain labels: the D parses that queue actions here draw from
  // them too (parser_hooks::labels), and resets leave them alone.
  dparser::chain_labels labels;
  // How many transition copies (COPY_TRANS, chain endings) one compilation
  // may make before it fails: a real mod makes tens of thousands, and the
  // bound keeps a hostile text from filling memory with copies of copies.
  // Tests lower it.
  std::size_t copy_limit = std::size_t{1} << 22;
  std::size_t copies_made = 0;  // by the running compilation
};

void queue_actions(compile_session& s, std::vector<dparser::d_action> actions);

// Empties the table and the queued actions (the label counter lives on).
void reset_dialogue_compiler(compile_session& s);

// Runs the passes over `actions`: preprocess (BEGIN, then load every named
// dialogue), COPY_TRANS, apply, and postprocess (strings, then labels).
// Throws the first failure after its messages; the table then holds a
// partial result that the caller must not save (it resets instead).
void compile_d_actions(compile_session& s, const game_services& game,
                       std::vector<dparser::d_action> actions);
// The same against a loaded game: existing dialogues come from its override
// directory and archives, strings are resolved into its string table
// through `strings`.
void compile_d_actions(compile_session& s, tra::string_session& strings, load::game& g,
                       std::vector<dparser::d_action> actions);

// The table's dialogue, else the game's (not added to the table).
dlg::dlg get_dlg(const compile_session& s, const game_services& game, const std::string& name);
// Adds the game's dialogue to the table unless the name is there already.
void ensure_dlg_loaded(compile_session& s, const game_services& game, const std::string& name);

// The state number that `label` names in dialogue `name`. A dialogue of the
// table is searched by label (a missing numeric label is taken as the number,
// with a warning); for any other dialogue only a numeric label resolves.
// Throws Failure "cannot resolve label" after the error message.
std::int32_t find_state(const dialogue_table& table, const std::string& name,
                        const std::string& label);

// Every symbolic target of `d` becomes absolute, against the dialogues of `table`.
void resolve_labels(const dialogue_table& table, dlg::dlg& d);

// Throws the failure that writing `d` as a DLG file would raise ("tlk_ify:
// ls", "tlk_ify: ts", "emit_dlg symbolic transition", "unresolved
// COPY_TRANS"), in the order the writer meets them; a cheap walk, so that
// the caller can check every dialogue before it writes the first one.
void check_resolved(const dlg::dlg& d);

// `transitions` with each COPY_TRANS placeholder replaced, in place, by
// copies of all transitions of the state it names, as that state stands now.
std::vector<dlg::transition_ptr> expand_copy_trans(
    compile_session& s, const game_services& game,
    const std::vector<dlg::transition_ptr>& transitions);

}  // namespace tavik::dc
