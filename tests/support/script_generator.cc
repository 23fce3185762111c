/*
 * Builds random but repeatable scripts by picking instructions from the fixture IDS tables and
 * filling in the arguments their signatures ask for. tables_for loads and filters the tables once
 * per layout, and a Generator then makes blocks, triggers, actions and objects from a single
 * random number stream. Since all choices share that stream, adding, removing or reordering one
 * draw changes everything generated after it for the same seed. generate_bcs passes the finished
 * script to the BCS writer.
 */
#include "support/script_generator.h"

#include <map>
#include <random>
#include <vector>

#include "support/script_builder.h"

namespace tavik::testing {
namespace {

using ids::ArgType;

// The fixture tables, read once per layout.
struct tables {
  // The entry pointers below are taken from the tables that get_ids_table returns for this game,
  // so the game is kept beside them for as long as they are used.
  ids::script_game game;
  std::vector<const ids::IdsEntry*> triggers;
  std::vector<const ids::IdsEntry*> actions;
  const ids::IdsEntry* or_entry = nullptr;
};

int count_of(const ids::IdsEntry& e, ArgType t) {
  int n = 0;
  for (const auto& p : e.params)
    n += p.type == t ? 1 : 0;
  return n;
}

// The cache is a std::map, whose elements do not move when another is added, so the reference a
// Generator keeps stays valid after the other layout is loaded.
tables& tables_for(bool extended) {
  static std::map<bool, tables> all;
  auto it = all.find(extended);
  if (it != all.end())
    return it->second;
  // The element is created first and filled in place, so the game is already at its final address
  // when pointers into its tables are collected.
  tables& t = all[extended];
  t.game = make_script_game(extended);
  for (const ids::IdsEntry& e : ids::get_ids_table(t.game, "TRIGGER").entries()) {
    // OR is kept out of the random choice because its argument must equal the number of triggers
    // that follow; block() writes it together with them.
    if (e.name == "OR") {
      t.or_entry = &e;
      continue;
    }
    // A trigger holds two integers, two strings and one object.
    if (count_of(e, ArgType::integer) <= 2 && count_of(e, ArgType::string) <= 2 &&
        count_of(e, ArgType::object) <= 1 && count_of(e, ArgType::point) == 0)
      t.triggers.push_back(&e);
  }
  // The limits match the fields of bcs::Action: three integers, two strings, one point, and two
  // objects besides the actor. ActionOverride is left out because action() expresses a redirection
  // through the actor field instead.
  for (const ids::IdsEntry& e : ids::get_ids_table(t.game, "ACTION").entries())
    if (e.name != "ActionOverride" && count_of(e, ArgType::integer) <= 3 &&
        count_of(e, ArgType::string) <= 2 && count_of(e, ArgType::object) <= 2 &&
        count_of(e, ArgType::point) <= 1 && count_of(e, ArgType::action) == 0)
      t.actions.push_back(&e);
  return t;
}

class Generator {
 public:
  Generator(std::uint32_t seed, bool extended)
      : rng_(seed), extended_(extended), t_(tables_for(extended)) {}

  bcs::Script script(int blocks) {
    bcs::Script s;
    for (int i = 0; i < blocks; ++i)
      s.push_back(block());
    return s;
  }

 private:
  // The result lies in 0 to n - 1, and n must be positive. The sequence of std::mt19937 is fixed
  // by the C++ standard and the remainder keeps that repeatability, whereas the standard
  // distributions may differ between libraries.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  std::string word(int min, int max) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    const int n = min + below(max - min + 1);
    std::string w;
    // The first character is drawn from the 52 letters only, the later ones from all 63
    // characters; sizeof counts the closing zero byte, hence the minus one.
    for (int i = 0; i < n; ++i)
      w += kChars[below(i == 0 ? 52 : static_cast<int>(sizeof kChars) - 1)];
    return w;
  }

  // A value of the IDS file (sometimes one it lacks, which prints as a
  // number); identifiers always come from OBJECT.IDS.
  std::int32_t value_of(const std::string& ids_file) {
    // Numbers that come from no table range from -200 to 1799, so negative arguments are covered
    // as well.
    if (ids_file.empty() || (ids_file != "OBJECT" && chance(5)))
      return below(2000) - 200;
    const auto& entries = ids::get_ids_table(t_.game, ids_file).entries();
    return entries[static_cast<std::size_t>(below(static_cast<int>(entries.size())))].value;
  }

  std::int32_t specifier(const char* ids_file) {
    if (chance(70))
      return 0;
    return value_of(ids_file);
  }

  bcs::ObjectSpec object(bool must_be_set) {
    bcs::ObjectSpec o;
    // Kind 0 is a name alone, 1 identifiers alone, 2 identifiers with specifiers, and 3 specifiers
    // alone. Kind 3 can come out with every field zero, so it is not drawn when the object must be
    // set.
    const int kind = below(must_be_set ? 3 : 4);
    if (kind == 0) {
      o.name = word(3, 12);
      return o;
    }
    if (kind == 1 || kind == 2) {
      const int depth = 1 + below(3);
      for (int i = 0; i < depth; ++i) {
        const std::int32_t v = value_of("OBJECT");
        // A zero would leave a gap in the chain, which has to be filled from index 0 without
        // holes, so it is replaced by 1.
        o.identifiers[static_cast<std::size_t>(i)] = v == 0 ? 1 : v;
      }
      if (kind == 1)
        return o;
    }
    o.ea = specifier("EA");
    o.general = specifier("GENERAL");
    o.race = specifier("RACE");
    if (extended_)
      o.subrace = specifier("SUBRACE");
    o.klass = specifier("CLASS");
    o.specific = specifier("SPECIFIC");
    o.gender = specifier("GENDER");
    o.alignment = specifier(extended_ ? "ALIGNMNT" : "ALIGN");
    // Each specifier is zero at least 70 percent of the time, so half of these objects get another
    // draw for the allegiance. It can still be 0, which leaves an empty object possible.
    if (kind == 3 && chance(50))
      o.ea = value_of("EA");
    return o;
  }

  // The stored strings of an instruction: area and name joined for the
  // concatenated-variable instructions.
  void strings(const ids::IdsEntry& e, std::string& s1, std::string& s2) {
    static const char* const kAreas[] = {"GLOBAL", "LOCALS", "MYAREA", "AR0602"};
    int n = count_of(e, ArgType::string);
    // Area and name share the first string, for example GLOBAL and abc as GLOBALabc. Two string
    // parameters therefore use one stored string, and lowering n keeps s2 empty.
    if (bcs::is_concatenated_variable(e.name) && n >= 2) {
      s1 = std::string(kAreas[below(4)]) + word(1, 12);
      n -= 1;
    } else if (n >= 1) {
      s1 = chance(10) ? std::string() : word(1, 8);
    }
    if (n >= 2)
      s2 = word(1, 8);
  }

  bcs::Trigger trigger(const ids::IdsEntry& e) {
    bcs::Trigger t;
    t.id = e.value;
    t.negated = chance(25);
    std::vector<std::int32_t> ints;
    // Integers are gathered in signature order, so the first integer parameter becomes int1 even
    // when strings or objects stand before it.
    for (const auto& p : e.params)
      if (p.type == ArgType::integer)
        ints.push_back(value_of(p.ids_file));
    if (ints.size() > 0)
      t.int1 = ints[0];
    if (ints.size() > 1)
      t.int2 = ints[1];
    strings(e, t.string1, t.string2);
    if (count_of(e, ArgType::object) > 0)
      t.object = object(false);
    return t;
  }

  bcs::Action action(const ids::IdsEntry& e) {
    bcs::Action a;
    a.id = e.value;
    std::vector<std::int32_t> ints;
    for (const auto& p : e.params)
      if (p.type == ArgType::integer)
        ints.push_back(value_of(p.ids_file));
    a.int1 = ints.size() > 0 ? ints[0] : 0;
    a.int2 = ints.size() > 1 ? ints[1] : 0;
    a.int3 = ints.size() > 2 ? ints[2] : 0;
    strings(e, a.string1, a.string2);
    const int objects = count_of(e, ArgType::object);
    if (objects > 0)
      a.object2 = object(false);
    if (objects > 1)
      a.object3 = object(false);
    // The signature's own objects go into object2 and object3, which leaves the actor free for the
    // redirection below.
    if (count_of(e, ArgType::point) > 0)
      a.point = {below(4000) - 100, below(4000) - 100};
    if (chance(15))
      a.actor = object(true);
    return a;
  }

  bcs::ConditionResponse block() {
    bcs::ConditionResponse cr;
    const int triggers = below(5);
    for (int i = 0; i < triggers; ++i) {
      if (chance(10)) {
        // The OR carries the count of the next 2 or 3 triggers, which must follow it directly.
        // They come from a list without OR, so groups never nest. One of the up to four picks of a
        // block can thus add four entries.
        const int n = 2 + below(2);
        bcs::Trigger o;
        o.id = t_.or_entry->value;
        o.int1 = n;
        cr.triggers.push_back(o);
        for (int k = 0; k < n; ++k)
          cr.triggers.push_back(trigger(
              *t_.triggers[static_cast<std::size_t>(below(static_cast<int>(t_.triggers.size())))]));
        continue;
      }
      cr.triggers.push_back(trigger(
          *t_.triggers[static_cast<std::size_t>(below(static_cast<int>(t_.triggers.size())))]));
    }
    const int responses = 1 + below(2);
    for (int r = 0; r < responses; ++r) {
      bcs::Response resp;
      // A lone response gets weight 100; with two, each gets its own weight from 1 to 99, and the
      // sum is not fixed.
      resp.weight = responses == 1 ? 100 : 1 + below(99);
      const int actions = 1 + below(4);
      for (int i = 0; i < actions; ++i)
        resp.actions.push_back(action(
            *t_.actions[static_cast<std::size_t>(below(static_cast<int>(t_.actions.size())))]));
      cr.responses.push_back(resp);
    }
    return cr;
  }

  std::mt19937 rng_;
  bool extended_;
  tables& t_;
};

}  // namespace

bcs::Script generate_script(std::uint32_t seed, bool extended, int blocks) {
  return Generator(seed, extended).script(blocks);
}

// The generator and the writer must get the same layout flag, since a subrace is filled in only
// for the extended layout.
std::string generate_bcs(std::uint32_t seed, bool extended, int blocks) {
  std::string out;
  bcs::append_bcs(out, generate_script(seed, extended, blocks), extended);
  return out;
}

}  // namespace tavik::testing
