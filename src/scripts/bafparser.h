// The BAF compiler: parses script source with a Bison grammar (three start
// symbols: a whole script, a trigger list, an action list), checks every
// instruction against TRIGGER.IDS/ACTION.IDS, converts symbolic arguments
// through the IDS files that the signatures name, builds objects from the
// compound and bracket notations and resolves strings to string numbers.
//
// Every compile works on the game, string resolver and collector of the
// BafEnv it is handed; the driver makes one per run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/strings.h"
#include "scripts/baflexer.h"
#include "scripts/bcs.h"
#include "scripts/ids.h"

namespace tavik::bafparser {

// Turns a string of a script into a string number; nullopt when it does not
// resolve. The default resolves #N only, so literal texts and translation
// references fail with their "unable to resolve" reports.
using string_resolver = std::function<std::optional<std::int32_t>(const lang::tlk_string&)>;
// Offered every literal string before it is resolved (string collection).
using string_collector = std::function<void(const tlk::string_pair&)>;

// What one compile works with. The game must outlive the compile.
struct BafEnv {
  // The game whose IDS tables the compiler reads; nullptr: "no game loaded".
  ids::script_game* game = nullptr;
  // Empty: the default resolver (#N only).
  string_resolver resolve;
  // Empty: strings are not collected.
  string_collector collect;
};

// Compiles a whole script in the current parse session.
bcs::Script parse_baf(const BafEnv& env, std::string_view text);
// The same over a lexer made with the script start (Start::script).
bcs::Script parse_baf(const BafEnv& env, baflexer::Lexer& lexer);
// `parse_baf` inside a session named `name` under "parsing .baf files",
// then logs "[name] parsed".
bcs::Script compile_baf_text(const BafEnv& env, const std::string& name, std::string_view text);
bcs::Script compile_baf_file(const BafEnv& env, const std::string& path);

// Syntax and signature checks of a trigger list / action list written in a
// dialogue, in a nested session named after the current position. Every
// failure is reported and ignored; the text comes back unchanged.
std::string check_trigger_text(const BafEnv& env, const std::string& text);
std::string check_action_text(const BafEnv& env, const std::string& text);
// The check itself, in a nested session named `context_name`, with the
// trigger-list (`triggers`) or action-list start. Never throws.
void check_script_text(const BafEnv& env, const std::string& context_name, const std::string& text,
                       bool triggers);

// The same check for the many texts of a dialogue compile: one lexer,
// builder and parser serve every text, so a check allocates next to nothing
// once their buffers have grown. The environment must outlive the checker.
class text_checker {
 public:
  explicit text_checker(const BafEnv& env);
  ~text_checker();
  text_checker(const text_checker&) = delete;
  text_checker& operator=(const text_checker&) = delete;
  // As check_script_text; never throws.
  void check(const std::string& context_name, const std::string& text, bool triggers);

 private:
  struct parts;
  std::unique_ptr<parts> parts_;
};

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
  std::string text;                             // symbol or string
  std::int32_t number = 0;                      // integer or resolved string number
  const std::vector<BafItem>* items = nullptr;  // bracket list
  const BafArg* inner = nullptr;                // symbol_with_arg
};

using BafArgs = std::vector<const BafArg*>;

namespace detail {

// The value of every grammar symbol: two words, so that the parser's stack
// moves one register per symbol. Arguments and lists live in the builder
// (`index`) until the instruction that holds them is compiled. A token's
// text is a range of the lexer's text (`index` its offset), an integer's
// value the bits of `index`.
struct semantic {
  std::uint32_t index = 0;
  std::uint32_t length = 0;
};

// Collects what the grammar compiles: blocks of triggers and responses.
// Actions outside any response (an action list) go to a response of their
// own. Holds the arguments of the instruction being read, and the compile's
// environment, which must outlive the builder. A builder for a check
// (`checking`) lets the parse stop quietly after the report of an unknown
// instruction or a syntax error instead of throwing: a dialogue holds tens
// of thousands of such texts, and their reports are only warnings.
class script_builder {
 public:
  explicit script_builder(const BafEnv& env, bool checking = false)
      : env_(env), checking_(checking) {}
  const BafEnv& env() const { return env_; }
  bool checking() const { return checking_; }

  // The tables every compile reads, and the one an integer parameter names
  // (`p` must live as long as the game's tables). Each is looked up once per
  // builder and game, since a game never rereads or drops a table. Throws as
  // ids::get_ids_table, and "no game loaded" without a game.
  enum class table_slot { trigger, action, object };
  const ids::IdsTable& table(table_slot slot) const;
  const ids::IdsTable& table_of(const ids::IdsParam& p) const;
  // The table `upper_name`, a name that stays put as long as the builder
  // (the bracket specifiers' table names).
  const ids::IdsTable& table_named(const char* upper_name) const;

  // A checking builder keeps no instructions: only the reports count.
  void add(bcs::Trigger t) {
    if (!checking_)
      block_.triggers.push_back(std::move(t));
    forget_arguments();
  }
  void start_response(std::int32_t weight) { block_.responses.push_back({weight, {}}); }
  void add(bcs::Action a) {
    if (!checking_) {
      if (block_.responses.empty())
        start_response(0);
      block_.responses.back().actions.push_back(std::move(a));
    }
    forget_arguments();
  }
  void end_block() {
    script_.push_back(std::move(block_));
    block_ = {};
  }
  bcs::Script take() { return std::move(script_); }
  // Forgets everything, to build another script.
  void reset() {
    script_.clear();
    block_ = {};
    forget_arguments();
  }

  // A new argument, list of arguments or list of items; their index.
  std::uint32_t new_arg(BafArg a);
  std::uint32_t new_list();
  std::uint32_t new_items();
  BafArg& arg(std::uint32_t i) { return args_[i]; }
  // The bracket item just read, until its list takes it.
  void set_item(bool is_word, std::int32_t number, std::string_view word) {
    item_.is_word = is_word;
    item_.number = number;
    item_.word.assign(word);
  }
  BafItem take_item() { return std::move(item_); }
  BafArgs& list(std::uint32_t i) { return lists_[i]; }
  std::vector<BafItem>& items(std::uint32_t i) { return items_[i]; }

 private:
  void forget_tables_of_other_game() const;
  void forget_arguments() {
    args_.clear();
    used_lists_ = 0;
    used_items_ = 0;
  }
  const BafEnv& env_;
  const bool checking_;
  bcs::Script script_;
  bcs::ConditionResponse block_;
  std::deque<BafArg> args_;  // stable addresses for inner arguments
  std::deque<BafArgs> lists_;
  std::deque<std::vector<BafItem>> items_;
  std::uint32_t used_lists_ = 0, used_items_ = 0;
  BafItem item_;
  // Tables found so far, for the game in `tables_game_`.
  mutable const ids::script_game* tables_game_ = nullptr;
  mutable std::array<const ids::IdsTable*, 3> tables_{};
  // By the parameter or the name they were asked for.
  mutable std::unordered_map<const void*, const ids::IdsTable*> named_tables_;
};

// An instruction checked against TRIGGER.IDS/ACTION.IDS and its signature.
// An instruction the table lacks is reported; then a checking builder gets
// nullopt (the parse stops there), any other throws Parse_error.
std::optional<bcs::Trigger> compile_trigger(const script_builder& b, bool negated,
                                            const std::string& word, const BafArgs& args);
std::optional<bcs::Action> compile_action(const script_builder& b, const std::string& word,
                                          const BafArgs& args);
std::optional<bcs::Action> compile_override(const script_builder& b, const BafArg& actor,
                                            const std::string& word, const BafArgs& args);
// A symbol written with empty parentheses: reported, then taken with Myself.
BafArg empty_call(std::string_view symbol, script_builder& b);
// Literal strings (one text for both, or male then female) and @N.
BafArg resolve_literal(const BafEnv& env, const std::string& male_text,
                       const std::string& male_sound, const std::string& female_text,
                       const std::string& female_sound);
BafArg resolve_translation(const BafEnv& env, std::int32_t number);

}  // namespace detail

}  // namespace tavik::bafparser
