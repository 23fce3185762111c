/*
 * Compiles script source into bcs::Script values and checks the trigger and action lists of
 * dialogues. A parse joins a lexer, a script_builder and the Bison parser: arguments are stored in
 * the builder until their instruction is complete, then the instruction's word is looked up in its
 * IDS table, match() converts the arguments by the entry's signature, and arg_fields spreads the
 * values over the record. A compile of a whole script lets failures out as exceptions, while
 * text_checker reuses one lexer, builder and parser and turns failures into reports. The caches of
 * tables and of quiet texts hold for one game only, so each compares the environment's game before
 * it is used.
 */
#include "scripts/bafparser.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parsing.h"
#include "scripts/baflexer.h"
#include "scripts/bafparser.tab.hh"

namespace tavik::bafparser {
namespace {

using bcs::ArgValue;
using bcs::ObjectSpec;
using ids::ArgType;

std::optional<std::int32_t> default_resolver(const lang::tlk_string& s) {
  if (const auto* n = std::get_if<lang::strref>(&s))
    return n->number;
  return std::nullopt;
}

// A null game fails only when something first needs the game, not when a builder or checker is
// made.
ids::script_game& game(const BafEnv& env) {
  if (env.game == nullptr)
    parsing::parse_error("no game loaded");
  return *env.game;
}

// A report through the parse session that lets the compile go on.
void report_and_go_on(const std::string& message) { parsing::print_parse_error("PARSE", message); }

// ---- Objects ----

void fill_brackets(const detail::script_builder& b, ObjectSpec& o,
                   const std::vector<BafItem>& items) {
  // Items go to slots purely by position, and the game's extended_objects setting decides which
  // slots there are. Slots past the last written item keep what the ObjectSpec already had.
  ids::script_game& g = game(b.env());
  const auto slots = bcs::specifier_slots(g.extended_objects);
  const std::size_t n = slots.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BafItem& item = items[i];
    // With n slots the valid indexes are 0 to n - 1. The message for a word counts from one, so a
    // word at index n is reported as specifier n + 1.
    if (i >= n) {
      if (!item.is_word)
        throw Failure("assign to unknown bracket position");
      throw Failure(
          util::format("Don't know what to do with the %dth specifier", static_cast<int>(i + 1)));
    }
    // A number is stored as written, with no check against the slot's IDS file; only words are
    // looked up.
    if (!item.is_word) {
      o.*(slots[i].field) = item.number;
      continue;
    }
    const ids::IdsEntry* e =
        ids::find_entry_of_name(b.table_named(slots[i].ids_file), item.word, false);
    if (e == nullptr)
      parsing::parse_error(
          util::format("unknown object %s specifier [%s]", slots[i].ids_file, item.word));
    o.*(slots[i].field) = e->value;
  }
}

// The OBJECT.IDS value of an object name or function; throws
// Failure("not found") when the table lacks it.
std::int32_t object_value(const detail::script_builder& b, const std::string& symbol) {
  const ids::IdsEntry* e =
      ids::find_entry_of_name(b.table(detail::script_builder::table_slot::object), symbol, false);
  if (e == nullptr)
    throw Failure("not found");
  return e->value;
}

// The innermost argument of a compound: a symbol, a bracket list, or the
// integer or string that cannot stand there.
void apply_innermost(const detail::script_builder& b, ObjectSpec& o, int& counter,
                     const BafArg& arg) {
  switch (arg.kind) {
    case BafArg::symbol:
      // A plain symbol takes position 0 and lowers the counter from 4 to 3, so the function around
      // it lands at position 4 - 3 = 1. A bracket list takes no identifier position: the counter
      // stays 4 and the innermost function gets position 0.
      o.identifiers[0] = object_value(b, arg.text);
      --counter;
      return;
    case BafArg::bracket:
      fill_brackets(b, o, *arg.items);
      return;
    case BafArg::integer:
    case BafArg::resolved:
      parsing::parse_error(util::format(
          "expecting compound object specifier or [bracket.object.specifier], got integer %ld",
          static_cast<long>(arg.number)));
    case BafArg::string:
      parsing::parse_error(util::format(
          "expecting compound object specifier or [bracket.object.specifier], got string \"%s\"",
          arg.text));
    case BafArg::symbol_with_arg:
      break;  // unwrapped by the caller
  }
}

// Each function of a compound takes its OBJECT value before its argument is
// applied, and its identifier position after: the innermost function gets
// the lowest free position. Done with a list instead of recursion, so that
// a hostile nesting depth ends in the overflow failure, not a stack overflow.
void apply_object(const detail::script_builder& b, ObjectSpec& o, int& counter, const BafArg& arg) {
  std::vector<std::int32_t> functions;  // outermost first
  const BafArg* inner = &arg;
  // Names are looked up from the outside in, so with several unknown names the outermost one fails
  // first.
  for (; inner->kind == BafArg::symbol_with_arg; inner = inner->inner)
    functions.push_back(object_value(b, inner->text));
  apply_innermost(b, o, counter, *inner);
  // For A(B(C)) the list is {A, B} and C already sits at position 0 with the counter at 3. Walking
  // backwards puts B at 4 - 3 = 1 and A at 4 - 2 = 2.
  for (auto v = functions.rbegin(); v != functions.rend(); ++v) {
    // Must come before the store: at counter -1 the index would be 5, past the last position used
    // here. Four functions fit around a symbol, five around a bracket list.
    if (counter < 0)
      throw Failure("assign to unknown compound position");
    o.identifiers[static_cast<std::size_t>(4 - counter)] = *v;
    --counter;
  }
}

// A quoted string becomes the object's name and leaves the identifiers and bracket fields at their
// defaults; any other argument goes through the compound rules. The counter starts at 4 because
// the position is computed as 4 - counter.
ObjectSpec object_of(const detail::script_builder& b, const BafArg& arg) {
  ObjectSpec o;
  if (arg.kind == BafArg::string) {
    o.name = arg.text;
    return o;
  }
  int counter = 4;
  apply_object(b, o, counter, arg);
  return o;
}

// ---- Arguments ----

[[noreturn]] void mismatch(const ids::IdsParam& p, const std::string& word) {
  parsing::parse_error(
      util::format("Type mismatch in \"%s\" argument of [%s].\n\tExpecting type \"%s\".", p.name,
                   word, ids::arg_type_name(p.type)));
}

// A resolved string number counts as an integer everywhere, so a literal string or @N can fill an
// integer parameter.
bool is_number(const BafArg& a) { return a.kind == BafArg::integer || a.kind == BafArg::resolved; }

// Gives the value in the type the parameter asks for, or raises the mismatch error. mismatch()
// does not return, which is why the cases that end in it need no break.
ArgValue convert(const detail::script_builder& b, const BafArg& a, const ids::IdsParam& p,
                 const std::string& word) {
  switch (p.type) {
    case ArgType::object:
      if (is_number(a))
        mismatch(p, word);
      return object_of(b, a);
    case ArgType::integer:
      if (is_number(a))
        return a.number;
      // A symbol can stand for an integer only when the signature names an IDS file for that
      // parameter; without one it is a type mismatch.
      if (a.kind == BafArg::symbol && !p.ids_file.empty()) {
        const ids::IdsEntry* e = ids::find_entry_of_name(b.table_of(p), a.text, false);
        if (e != nullptr)
          return e->value;
        report_and_go_on(util::format("[%s] argument [%s] not found in [%s.IDS]", word, a.text,
                                      util::to_upper(p.ids_file)));
        // Zero takes the place of the unknown symbol so that the rest of the instruction is still
        // checked. In a whole-script compile the instruction is kept with this zero, after the
        // report.
        return std::int32_t{0};
      }
      mismatch(p, word);
    case ArgType::string:
      if (a.kind == BafArg::string)
        return a.text;
      mismatch(p, word);
    case ArgType::point:
      // A point is a bracket list of exactly two numbers: [100.200] gives Point{100, 200}. A word
      // in either place, or a third item, is a mismatch.
      if (a.kind == BafArg::bracket && a.items->size() == 2 && !(*a.items)[0].is_word &&
          !(*a.items)[1].is_word)
        return bcs::Point{(*a.items)[0].number, (*a.items)[1].number};
      mismatch(p, word);
    // No written argument converts to an action, so such a parameter ends in the mismatch below.
    // Overrides get their inner action through compile_override instead.
    case ArgType::action:
      break;
  }
  mismatch(p, word);
}

// Where the converted arguments of one instruction go: the n-th value of a
// type fills the n-th field of that type, and values beyond the fields are
// dropped. A third string is kept for the concatenated-variable instructions.
struct arg_fields {
  // A null pointer marks a field the record lacks. The callers fill these arrays before match()
  // runs.
  std::array<std::int32_t*, 3> ints{};
  std::array<std::string*, 3> strings{};
  std::array<ObjectSpec*, 2> objects{};
  bcs::Point* point = nullptr;
  std::size_t used_ints = 0, used_strings = 0, used_objects = 0;
  bool used_point = false;

  template <class T, std::size_t N>
  static void put(const std::array<T*, N>& fields, std::size_t& used, T&& value) {
    // The count goes up even when the value is dropped, so later values keep their own rank. A
    // trigger has {int1, int2, null}: a third integer finds null and is lost, and a fourth fails
    // used < N.
    if (used < N && fields[used] != nullptr)
      *fields[used] = std::move(value);
    ++used;
  }
  // The kind of value picks the row of fields. What is left after the three tests is a Point, and
  // only the first one is stored, if the record has a place for it.
  void put(ArgValue&& v) {
    if (auto* n = std::get_if<std::int32_t>(&v))
      put(ints, used_ints, std::move(*n));
    else if (auto* text = std::get_if<std::string>(&v))
      put(strings, used_strings, std::move(*text));
    else if (auto* o = std::get_if<ObjectSpec>(&v))
      put(objects, used_objects, std::move(*o));
    else if (!used_point && point != nullptr) {
      *point = std::get<bcs::Point>(v);
      used_point = true;
    }
  }
};

// Pairs the written arguments with the entry's parameters and converts them
// into `fields`; for the concatenated-variable instructions the area and
// the name become the first string, area first, and a third string the
// second.
void match(const detail::script_builder& b, const ids::IdsEntry& e, const BafArgs& args,
           const std::string& word, arg_fields& fields) {
  std::string third;
  const bool concatenated = bcs::is_concatenated_variable(e.name);
  // Gives the third string somewhere to go instead of being dropped. The pointer is to a local, so
  // `fields` must take no more values once this function returns.
  if (concatenated)
    fields.strings[2] = &third;
  std::size_t i = 0;
  // Conversion runs before the counts are compared, so a wrong type among the paired arguments is
  // raised ahead of a missing or surplus one.
  for (; i < args.size() && i < e.params.size(); ++i)
    fields.put(convert(b, *args[i], e.params[i], word));
  if (i < args.size())
    parsing::parse_error(util::format("Too many arguments to [%s]", word));
  if (i < e.params.size())
    parsing::parse_error(util::format("Not enough arguments to [%s]", word));
  // With "Foo" as the first string and "AR0100" as the second, the first becomes "AR0100Foo". The
  // area has to be copied before the third string overwrites it; when the signature has no third
  // string, the second ends up empty.
  if (concatenated) {
    std::string& first = *fields.strings[0];
    first.insert(0, *fields.strings[1]);
    *fields.strings[1] = std::move(third);
  }
}

// The entry of `word` in `table`; nullptr after the report when a checking
// builder asks for a word the table lacks.
const ids::IdsEntry* instruction(const detail::script_builder& b,
                                 detail::script_builder::table_slot slot, const char* table,
                                 const std::string& word) {
  const ids::IdsEntry* e = ids::find_entry_of_name(b.table(slot), word);
  if (e != nullptr)
    return e;
  const std::string message = util::format("[%s] not found in %s.IDS", word, table);
  // parse_error leaves by exception, so only a checking builder gets to the nullptr below, and
  // callers must test for it.
  if (!b.checking())
    parsing::parse_error(message);
  report_and_go_on(message);
  return nullptr;
}

// ---- Sessions ----

bcs::Script run_grammar(const BafEnv& env, baflexer::Lexer& lexer, bool checking = false) {
  detail::script_builder result(env, checking);
  bafgrammar::parser parser(lexer, result);
  parser.parse();
  // Moves the finished script out, which is fine because the builder ends with this call.
  return result.take();
}

std::string check(const BafEnv& env, const std::string& text, const char* what, bool triggers) {
  std::string name;
  if (parsing::parse_context_depth() > 0) {
    const parsing::parse_context& c = parsing::current_parse_context();
    name = util::format("%s list near line %d, column %d of %s", what, c.line, c.column, c.file);
  } else {
    name = util::format("%s list near line %d, column %d of %s", what, 1, 0, "");
  }
  check_script_text(env, name, text, triggers);
  return text;
}

}  // namespace

bcs::Script parse_baf(const BafEnv& env, std::string_view text) {
  baflexer::Lexer lexer(text, baflexer::Start::script);
  return run_grammar(env, lexer);
}

bcs::Script parse_baf(const BafEnv& env, baflexer::Lexer& lexer) { return run_grammar(env, lexer); }

// The lexer is made outside the lambda because the session and the grammar must share it: the
// session takes positions and the current token from the lexer the parser is advancing. If the
// parse throws, "parsed" is not logged.
bcs::Script compile_baf_text(const BafEnv& env, const std::string& name, std::string_view text) {
  baflexer::Lexer lexer(text, baflexer::Start::script);
  bcs::Script script = parsing::parse_timed("parsing .baf files", name, lexer,
                                            [&] { return run_grammar(env, lexer); });
  util::log_or_print("[%s] parsed\n", name);
  return script;
}

// The path doubles as the session name. The loaded text lives until the end of the full
// expression, which covers the whole compile that views it.
bcs::Script compile_baf_file(const BafEnv& env, const std::string& path) {
  return compile_baf_text(env, path, util::load_file(path));
}

std::string check_trigger_text(const BafEnv& env, const std::string& text) {
  return check(env, text, "trigger", true);
}
std::string check_action_text(const BafEnv& env, const std::string& text) {
  return check(env, text, "action", false);
}

// Builds a complete checker, with both tables of remembered texts, for a single text. Callers with
// many texts should keep one text_checker.
void check_script_text(const BafEnv& env, const std::string& context_name, const std::string& text,
                       bool triggers) {
  text_checker(env).check(context_name, text, triggers);
}

// A text whose check printed nothing is remembered, by start symbol, and
// not checked again: a dialogue repeats its conditions and actions many
// times, and a quiet check has no other effect once the tables it reads
// are loaded. Texts with literal strings or translation references are
// checked every time, since resolving them may collect or add strings.
// The memory is a table of recent texts, one per hash slot, so a lookup
// costs one comparison and the table never grows.
struct text_checker::parts {
  // Members are built in the order of their declaration, and the parser is given the lexer and the
  // builder, so it has to stay declared after both.
  explicit parts(const BafEnv& env) : lexer({}), builder(env, true), parser(lexer, builder) {}
  static constexpr std::size_t kQuietSlots = 4096;  // a power of two
  struct quiet_text {
    std::size_t hash = 0;
    std::string text;
  };
  quiet_text& quiet_slot(std::size_t hash, bool triggers) {
    // A text that was quiet with one game's tables may be reported with another's, so a change of
    // game forgets them all. Clearing the text is enough: a lookup never uses an empty text, so a
    // leftover hash cannot match.
    if (quiet_game != builder.env().game) {
      for (auto& slots : quiet)
        for (quiet_text& t : slots)
          t.text.clear();
      quiet_game = builder.env().game;
    }
    // The mask keeps the low 12 bits, so hash 4097 goes to slot 1. That works only while
    // kQuietSlots is a power of two. Index 0 holds action lists and index 1 trigger lists.
    return quiet[triggers][hash & (kQuietSlots - 1)];
  }
  // An empty slot stands for no text: empty texts are always checked.
  static bool may_remember(const std::string& text) {
    // Looks for the characters anywhere, so a '~' or '@' outside a string also rules the text out.
    // That costs only a repeated check.
    return !text.empty() &&
           std::none_of(text.begin(), text.end(), [](char c) { return c == '~' || c == '@'; });
  }
  baflexer::Lexer lexer;
  detail::script_builder builder;
  bafgrammar::parser parser;
  // The context name's buffer, lent to each check's parse context and
  // taken back before the context goes, so a name costs no allocation.
  std::string name;
  const ids::script_game* quiet_game = nullptr;
  std::array<std::vector<quiet_text>, 2> quiet{std::vector<quiet_text>(kQuietSlots),
                                               std::vector<quiet_text>(kQuietSlots)};
};

text_checker::text_checker(const BafEnv& env) : parts_(std::make_unique<parts>(env)) {}
text_checker::~text_checker() = default;

void text_checker::check(const std::string& context_name, const std::string& text, bool triggers) {
  parts& p = *parts_;
  const bool may_remember = parts::may_remember(text);
  const std::size_t hash = may_remember ? std::hash<std::string_view>()(text) : 0;
  parts::quiet_text* slot = may_remember ? &p.quiet_slot(hash, triggers) : nullptr;
  // Two texts can share a slot or even a hash, so the text itself decides. The hash is compared
  // first because it rejects most other texts cheaply.
  if (slot != nullptr && slot->hash == hash && slot->text == text)
    return;
  // Taken before the parse so that the reports of this text alone can be told from earlier ones.
  const std::uint64_t reports = parsing::reports_printed();
  // Lexer and builder still hold what the last text left, possibly cut off in mid-instruction by a
  // failure. Both must be reset before the parser runs again.
  p.lexer.reset(text, triggers ? baflexer::Start::triggers : baflexer::Start::actions);
  p.builder.reset();
  p.name.assign(context_name);
  const std::size_t depth = parsing::parse_context_depth();
  parsing::context_guard session(std::move(p.name), &p.lexer, depth > 0);
  // Declared after `session`, so it is destroyed first, while the context that holds the name
  // still exists. The depth test makes sure that the current context is the one opened here.
  struct take_name_back {
    parts& p;
    std::size_t depth;
    ~take_name_back() {
      if (parsing::parse_context_depth() == depth + 1)
        p.name = std::move(parsing::current_parse_context().file);
    }
  } name_back{p, depth};
  try {
    // An accepted parse (Bison returns 0) may still have printed something, such as an unknown
    // symbol or empty parentheses. Such a text is not remembered, so its report appears each time
    // it is checked.
    if (p.parser.parse() == 0 && slot != nullptr && parsing::reports_printed() == reports) {
      slot->hash = hash;
      slot->text = text;
    }
  } catch (const parsing::Parse_error&) {
  } catch (const std::exception& e) {
    // Runs while the text's own session is still open. Nothing is rethrown, so one bad text does
    // not end the compile that asked for the check.
    report_and_go_on(failure_text(e));
  }
}

namespace detail {

std::optional<bcs::Trigger> compile_trigger(const script_builder& b, bool negated,
                                            const std::string& word, const BafArgs& args) {
  const ids::IdsEntry* found = instruction(b, script_builder::table_slot::trigger, "TRIGGER", word);
  if (found == nullptr)
    return std::nullopt;
  const ids::IdsEntry& e = *found;
  bcs::Trigger t;
  t.id = e.value;
  t.negated = negated;
  arg_fields fields;
  // A trigger has room for two integers, two strings and one object; the null entries make match()
  // drop anything beyond that.
  fields.ints = {&t.int1, &t.int2, nullptr};
  fields.strings = {&t.string1, &t.string2, nullptr};
  fields.objects = {&t.object, nullptr};
  match(b, e, args, word, fields);
  return t;
}

std::optional<bcs::Action> compile_action(const script_builder& b, const std::string& word,
                                          const BafArgs& args) {
  const ids::IdsEntry* found = instruction(b, script_builder::table_slot::action, "ACTION", word);
  if (found == nullptr)
    return std::nullopt;
  const ids::IdsEntry& e = *found;
  bcs::Action a;
  a.id = e.value;
  arg_fields fields;
  fields.ints = {&a.int1, &a.int2, &a.int3};
  fields.strings = {&a.string1, &a.string2, nullptr};
  // The first object argument goes to object2 and the second to object3. The actor is not an
  // argument of the action and is set only by compile_override.
  fields.objects = {&a.object2, &a.object3};
  fields.point = &a.point;
  match(b, e, args, word, fields);
  return a;
}

std::optional<bcs::Action> compile_override(const script_builder& b, const BafArg& actor,
                                            const std::string& word, const BafArgs& args) {
  // A made-up entry with one object parameter lets match() check the actor like any other
  // argument. A number there gives the usual type mismatch, naming "Actor" and [ActionOverride].
  // Its id of 0 is not read.
  static const ids::IdsEntry kOverride{0, "ActionOverride", {{ArgType::object, "Actor", ""}}};
  ObjectSpec actor_object;
  arg_fields fields;
  fields.objects = {&actor_object, nullptr};
  match(b, kOverride, {&actor}, "ActionOverride", fields);
  // The actor is converted first, so its errors come before those of the inner action. An inner
  // action that is not found yields nullopt, and the actor is then dropped.
  std::optional<bcs::Action> a = compile_action(b, word, args);
  if (a)
    a->actor = std::move(actor_object);
  return a;
}

BafArg empty_call(std::string_view symbol, script_builder& b) {
  report_and_go_on("Please explicitly use (Myself) instead of ()");
  BafArg myself;
  myself.kind = BafArg::symbol;
  myself.text = "Myself";
  BafArg a;
  a.kind = BafArg::symbol_with_arg;
  a.text = std::string(symbol);
  // The inner argument is stored in the builder because `inner` is only a pointer. It stays valid
  // until the builder forgets its arguments, after the instruction has been compiled.
  a.inner = &b.arg(b.new_arg(std::move(myself)));
  return a;
}

void script_builder::forget_tables_of_other_game() const {
  // The environment is held by reference, so its game can change between two texts. Cached
  // pointers lead into the old game's tables, and every lookup comes through here before it trusts
  // them.
  if (tables_game_ == env_.game)
    return;
  tables_ = {};
  named_tables_.clear();
  tables_game_ = env_.game;
}

const ids::IdsTable& script_builder::table(table_slot slot) const {
  // Indexed by table_slot, so the names must keep the order of that enum.
  static constexpr const char* kNames[] = {"TRIGGER", "ACTION", "OBJECT"};
  forget_tables_of_other_game();
  const ids::IdsTable*& t = tables_[static_cast<std::size_t>(slot)];
  if (t == nullptr)
    t = &ids::get_ids_table(game(env_), kNames[static_cast<std::size_t>(slot)]);
  return *t;
}

const ids::IdsTable& script_builder::table_of(const ids::IdsParam& p) const {
  forget_tables_of_other_game();
  // Keyed by the parameter's address, which spares a repeated lookup the upper-casing and the
  // search by name.
  const auto it = named_tables_.find(&p);
  if (it != named_tables_.end())
    return *it->second;
  const ids::IdsTable& t = ids::get_ids_table(game(env_), util::to_upper(p.ids_file));
  named_tables_.emplace(&p, &t);
  return t;
}

const ids::IdsTable& script_builder::table_named(const char* upper_name) const {
  forget_tables_of_other_game();
  // The key is the pointer, not the characters. The same name at another address would simply be
  // looked up once more.
  const auto it = named_tables_.find(upper_name);
  if (it != named_tables_.end())
    return *it->second;
  const ids::IdsTable& t = ids::get_ids_table(game(env_), upper_name);
  named_tables_.emplace(upper_name, &t);
  return t;
}

// The index is good until the builder forgets its arguments; after that numbering starts again at
// 0.
std::uint32_t script_builder::new_arg(BafArg a) {
  args_.push_back(std::move(a));
  return static_cast<std::uint32_t>(args_.size() - 1);
}

std::uint32_t script_builder::new_list() {
  // Lists outlive their instruction: only the used count is rewound, and a list is emptied when it
  // is handed out again, which keeps its buffer. With three lists stored and two in use, this
  // clears and returns index 2. The deque grows only when all are in use, and growing it does not
  // move the others.
  if (used_lists_ == lists_.size())
    lists_.emplace_back();
  lists_[used_lists_].clear();
  return used_lists_++;
}

// Works as new_list(), with a count of its own.
std::uint32_t script_builder::new_items() {
  if (used_items_ == items_.size())
    items_.emplace_back();
  items_[used_items_].clear();
  return used_items_++;
}

namespace {
BafArg resolved(const BafEnv& env, const lang::tlk_string& s, const std::string& failure) {
  // One branch is a std::function and the other a plain function, so the result is a new
  // std::function, which the reference keeps alive to the end of the call.
  const string_resolver& r = env.resolve ? env.resolve : default_resolver;
  const std::optional<std::int32_t> n = r(s);
  if (!n)
    parsing::parse_error(failure);
  BafArg a;
  a.kind = BafArg::resolved;
  a.number = *n;
  return a;
}
}  // namespace

BafArg resolve_literal(const BafEnv& env, const std::string& male_text,
                       const std::string& male_sound, const std::string& female_text,
                       const std::string& female_sound) {
  const tlk::string_pair pair{male_text, male_sound, female_text, female_sound};
  // Comes before resolving, so a string is collected even when it then fails to resolve.
  if (env.collect)
    env.collect(pair);
  return resolved(env, lang::local_string{pair},
                  util::format("unable to resolve TLK string ~%s~", male_text));
}

// A reference is not offered to the collector, since it carries a number and no text.
BafArg resolve_translation(const BafEnv& env, std::int32_t number) {
  return resolved(
      env, lang::tra_ref{number},
      util::format("unable to resolve translation string @%ld", static_cast<long>(number)));
}

}  // namespace detail

}  // namespace tavik::bafparser
