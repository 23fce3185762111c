// The BAF compiler: parses script source with a Bison grammar (three start
// symbols: a whole script, a trigger list, an action list), checks every
// instruction against TRIGGER.IDS/ACTION.IDS, converts symbolic arguments
// through the IDS files that the signatures name, builds objects from the
// compound and bracket notations and resolves strings to string numbers.
//
// The compiler works on the game and string resolver made current with
// `set_baf_game` / `set_string_resolver`; the driver sets them per run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/dlg.h"
#include "scripts/baflexer.h"
#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::bafparser {

// Turns a string of a script into a string number; nullopt when it does not
// resolve. The default resolves #N only, so literal texts and translation
// references fail with their "unable to resolve" reports.
using string_resolver = std::function<std::optional<std::int32_t>(const dlg::tlk_string&)>;
// Offered every literal string before it is resolved (string collection).
using string_collector = std::function<void(const tlk::string_pair&)>;

// The game whose IDS tables the compiler reads; nullptr: "no game loaded".
void set_baf_game(ids::script_game* game);
ids::script_game* baf_game();
// nullptr-equivalent (empty function) restores the default resolver.
void set_string_resolver(string_resolver resolver);
void set_string_collector(string_collector collector);

// Compiles a whole script in the current parse session.
bcs::Script parse_baf(std::string_view text);
// The same over a lexer made with the script start (Start::script).
bcs::Script parse_baf(baflexer::Lexer& lexer);
// `parse_baf` inside a session named `name` under "parsing .baf files",
// then logs "[name] parsed".
bcs::Script compile_baf_text(const std::string& name, std::string_view text);
bcs::Script compile_baf_file(const std::string& path);

// Syntax and signature checks of a trigger list / action list written in a
// dialogue, in a nested session named after the current position. Every
// failure is reported and ignored; the text comes back unchanged.
std::string check_trigger_text(const std::string& text);
std::string check_action_text(const std::string& text);
// The check itself, in a nested session named `context_name`, with the
// trigger-list (`triggers`) or action-list start. Never throws.
void check_script_text(const std::string& context_name, const std::string& text, bool triggers);

// ---- What the grammar's actions work with -------------------------------------

// One item of a bracket list: an integer (ANYONE is 0) or a word.
struct BafItem {
  bool is_word = false;
  std::int32_t number = 0;
  std::string word;
};

// A written argument.
struct BafArg {
  enum Kind { symbol, symbol_with_arg, integer, string, bracket, resolved };
  Kind kind = integer;
  std::string text;                // symbol or string
  std::int32_t number = 0;         // integer or resolved string number
  std::vector<BafItem> items;      // bracket list
  std::shared_ptr<BafArg> inner;   // symbol_with_arg
};

namespace detail {

// Collects what the grammar compiles: blocks of triggers and responses.
// Actions outside any response (an action list) go to a response of their
// own.
class script_builder {
 public:
  void add(bcs::Trigger t) { block_.triggers.push_back(std::move(t)); }
  void start_response(std::int32_t weight) { block_.responses.push_back({weight, {}}); }
  void add(bcs::Action a) {
    if (block_.responses.empty())
      start_response(0);
    block_.responses.back().actions.push_back(std::move(a));
  }
  void end_block() {
    script_.push_back(std::move(block_));
    block_ = {};
  }
  bcs::Script take() { return std::move(script_); }

 private:
  bcs::Script script_;
  bcs::ConditionResponse block_;
};

bcs::Trigger compile_trigger(bool negated, const std::string& word, std::vector<BafArg>& args);
bcs::Action compile_action(const std::string& word, std::vector<BafArg>& args);
bcs::Action compile_override(BafArg& actor, const std::string& word, std::vector<BafArg>& args);
// A symbol written with empty parentheses: reported, then taken with Myself.
BafArg empty_call(const std::string& symbol);
// Literal strings (one text for both, or male then female) and @N.
BafArg resolve_literal(const std::string& male_text, const std::string& male_sound,
                       const std::string& female_text, const std::string& female_sound);
BafArg resolve_translation(std::int32_t number);

}  // namespace detail

}  // namespace tavik::bafparser
