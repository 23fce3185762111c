/*
 * Turns a parsed script into BAF text appended to one output string. The number of a trigger or
 * action, together with the strings it holds, selects a signature line from an IDS table, and that
 * signature drives the printing: its parameters draw in order on a `values` bundle filled from the
 * instruction. Integers and objects are in turn named through further IDS tables. The trailing
 * comments are extras: when a string or resource cannot be had, a number or resource name is shown
 * instead, whereas an unknown instruction number or a missing argument throws.
 */
#include "scripts/baf_printer.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"

namespace tavik::bcs {

namespace {

using ids::ArgType;

class Printer {
 public:
  Printer(ids::script_game& game, std::string& out) : game_(game), out_(out) {}

  void script(const Script& s) {
    for (const ConditionResponse& cr : s)
      block(cr);
  }

 private:
  void block(const ConditionResponse& cr) {
    out_ += "IF\n";
    // Counts the triggers still belonging to the last OR, which are indented two spaces deeper.
    // After OR with int1 = 2 the count is 2, so the next two triggers get four spaces and the one
    // after them gets two again. The OR line is itself printed before its count is added.
    long or_count = 0;
    for (const Trigger& t : cr.triggers) {
      if (or_count > 0) {
        --or_count;
        out_ += "    ";
      } else {
        out_ += "  ";
      }
      if (trigger(t) == "OR")
        or_count += t.int1;
      out_ += '\n';
    }
    out_ += "THEN\n";
    for (const Response& r : cr.responses) {
      // The space before # matters when the text is read back: the lexer accepts # inside a word,
      // so RESPONSE#100 would come out as one symbol instead of RESPONSE, # and 100.
      out_ += "  RESPONSE #";
      put_int(out_, r.weight);
      out_ += '\n';
      for (const Action& a : r.actions) {
        out_ += "    ";
        action(a);
        out_ += '\n';
      }
    }
    out_ += "END\n\n";
  }

  static int string_params(const ids::IdsEntry& e) {
    int n = 0;
    for (const ids::IdsParam& p : e.params)
      n += p.type == ArgType::string ? 1 : 0;
    return n;
  }

  // The entry of `id` in `table` whose string parameters fit the strings
  // the instruction holds; the last line of the file when none fits.
  const ids::IdsEntry& choose_entry(const char* table, std::int32_t id, const std::string& s1,
                                    const std::string& s2) {
    const ids::IdsTable& ids = this->table(table, table);
    const std::vector<std::uint32_t>* lines = ids.lines_of_value(id);
    if (lines == nullptr)
      throw Failure(util::format("%ld not found in %s.IDS", static_cast<long>(id), table));
    const auto& entries = ids.entries();
    // Several lines may share one number and differ in their parameters, and the search runs from
    // the last line up. With s1 set and s2 empty, a line with two string parameters is passed
    // over, one with a single string parameter is taken, and one with none is passed over because
    // it would drop s1.
    for (auto i = lines->rbegin(); i != lines->rend(); ++i) {
      const ids::IdsEntry* e = &entries[*i];
      const int n = string_params(*e);
      if (n >= 1 && s1.empty())
        continue;
      if (n >= 2 && s2.empty())
        continue;
      if (n == 0 && (!s1.empty() || !s2.empty()))
        continue;
      return *e;
    }
    return entries[lines->back()];
  }

  // The values of one instruction by type, each consumed in order by the
  // parameters of its type.
  struct values {
    std::int32_t ints[3] = {0, 0, 0};
    int n_ints = 0;
    // Views into the instruction's own strings, so a `values` must not outlive the trigger or
    // action it was filled from. Three slots are enough: a split variable takes two and the second
    // stored string one.
    std::string_view strings[3];
    int n_strings = 0;
    const ObjectSpec* objects[2] = {nullptr, nullptr};
    int n_objects = 0;
    const Point* point = nullptr;
    int used[5] = {0, 0, 0, 0, 0};  // by ArgType
  };

  // The stored strings; a concatenated variable splits after the area's six
  // characters into (name, area).
  static void add_strings(values& v, const ids::IdsEntry& e, const std::string& s1,
                          const std::string& s2) {
    const std::string_view first(s1);
    if (is_concatenated_variable(e.name)) {
      // "GLOBALfoo" gives the name "foo" and the area "GLOBAL", the order in which the signature's
      // parameters take them. A string shorter than six characters is all area and the name is
      // empty.
      if (first.size() >= 6) {
        v.strings[0] = first.substr(6);
        v.strings[1] = first.substr(0, 6);
      } else {
        v.strings[0] = std::string_view();
        v.strings[1] = first;
      }
      v.n_strings = 2;
    } else {
      v.strings[0] = first;
      v.n_strings = 1;
    }
    // The second stored string follows whatever the first one produced: slot 1 normally, slot 2
    // after a split variable.
    v.strings[v.n_strings++] = s2;
  }

  const std::string& trigger(const Trigger& t) {
    const ids::IdsEntry& e = choose_entry("TRIGGER", t.id, t.string1, t.string2);
    values v;
    v.ints[0] = t.int1;
    v.ints[1] = t.int2;
    v.n_ints = 2;
    add_strings(v, e, t.string1, t.string2);
    v.objects[0] = &t.object;
    v.n_objects = 1;
    if (t.negated)
      out_ += '!';
    out_ += e.name;
    arguments(e, v);
    // The comment runs to the end of the line, so it must come after the arguments; block() adds
    // the line break. An object name is shown only when the trigger is none of those whose first
    // string names a resource.
    if (e.name == "Dead")
      comment(t.string1, "CRE", 12);
    else if (e.name == "HasItem" || e.name == "PartyHasItem")
      comment(t.string1, "ITM", 12);
    else if (!t.object.name.empty())
      comment(t.object.name, "CRE", 12);
    // A reference into the IDS table's entry, not a copy. block() compares it with "OR" to start a
    // deeper group.
    return e.name;
  }

  void action(const Action& a) {
    const ids::IdsEntry& e = choose_entry("ACTION", a.id, a.string1, a.string2);
    values v;
    // Only object2 and object3 can fill object parameters. The actor is kept apart because it is
    // printed as the first argument of ActionOverride, around the whole action.
    v.objects[0] = &a.object2;
    v.objects[1] = &a.object3;
    v.n_objects = 2;
    v.ints[0] = a.int1;
    v.ints[1] = a.int2;
    v.ints[2] = a.int3;
    v.n_ints = 3;
    v.point = &a.point;
    add_strings(v, e, a.string1, a.string2);
    const bool redirected = a.actor.non_empty();
    if (redirected) {
      out_ += "ActionOverride(";
      object(a.actor);
      out_ += ',';
    }
    out_ += e.name;
    arguments(e, v);
    if (redirected)
      out_ += ')';
    // Comes after the closing parenthesis of ActionOverride, which would otherwise end up inside
    // the comment.
    action_comment(e.name, a);
  }

  void action_comment(const std::string& name, const Action& a) {
    static constexpr std::string_view kStringActions[] = {"DisplayString", "DisplayStringHead",
                                                          "DisplayStringNoName", "FloatMessage"};
    static constexpr std::string_view kItemActions[] = {"CreateItem", "DestroyItem", "GiveItem",
                                                        "GiveItemCreate", "UseItem"};
    static constexpr std::string_view kCreatureActions[] = {
        "CreateCreature",           "CreateCreatureObject",
        "CreateCreatureObjectDoor", "CreateCreatureObjectOffScreen",
        "CreateCreatureOffScreen",  "CutSceneId"};
    static constexpr std::string_view kSpellActions[] = {
        "AddSpecialAbility", "ApplySpellRES", "ForceSpellRES", "ReallyForceSpellRES", "SpellRES"};
    const auto in = [&name](const auto& list) {
      for (const std::string_view n : list)
        if (n == name)
          return true;
      return false;
    };
    if (in(kStringActions)) {
      out_ += "  // ";
      out_ += one_line_string(a.int1);
    } else if (in(kItemActions)) {
      comment(a.string1, "ITM", 12);
    } else if (in(kCreatureActions)) {
      comment(a.string1, "CRE", 12);
    } else if (in(kSpellActions)) {
      // The string number is read at offset 8 in an SPL, but at 12 in the ITM and CRE cases above.
      comment(a.string1, "SPL", 8);
    }
  }

  void arguments(const ids::IdsEntry& e, values& v) {
    out_ += '(';
    for (std::size_t i = 0; i < e.params.size(); ++i) {
      if (i > 0)
        out_ += ',';
      const ids::IdsParam& p = e.params[i];
      // Each type has its own counter, so a signature (integer, string, integer) takes ints[0],
      // strings[0], ints[1], whatever stands between them. The reference lets the increment below
      // persist in `v` for the next parameter.
      int& used = v.used[static_cast<int>(p.type)];
      const int available = p.type == ArgType::integer  ? v.n_ints
                            : p.type == ArgType::string ? v.n_strings
                            : p.type == ArgType::object ? v.n_objects
                            : p.type == ArgType::point  ? (v.point != nullptr ? 1 : 0)
                                                        : 0;
      // Guards the fixed arrays in `values`. A trigger holds two integers and no point, so a third
      // integer or a point parameter in its signature throws here, after the name and the opening
      // parenthesis were already appended.
      if (used >= available)
        throw Failure(util::format("[%s] needs more %s arguments than the script holds", e.name,
                                   ids::arg_type_name(p.type)));
      const int k = used++;
      switch (p.type) {
        case ArgType::integer:
          if (p.ids_file.empty())
            put_int(out_, v.ints[k]);
          else
            put_symbol(p.ids_file.c_str(), p.ids_file, v.ints[k]);
          break;
        case ArgType::string:
          out_ += '"';
          out_ += v.strings[k];
          out_ += '"';
          break;
        case ArgType::object:
          object(*v.objects[k]);
          break;
        case ArgType::point:
          out_ += '[';
          put_int(out_, v.point->x);
          out_ += '.';
          put_int(out_, v.point->y);
          out_ += ']';
          break;
        case ArgType::action:
          break;  // never holds a value, so the check above failed
      }
    }
    out_ += ')';
  }

  // The table named `name`, cached by `key` (a pointer that stays the same
  // for the same name: a literal or a signature's text).
  const ids::IdsTable& table(const void* key, std::string_view name) {
    // Compares the address, not the characters. Two addresses holding the same name only cost a
    // second lookup, but an address reused for another name would return the wrong table.
    const auto it = tables_.find(key);
    if (it != tables_.end())
      return *it->second;
    const ids::IdsTable& t = ids::get_ids_table(game_, util::to_upper(name));
    tables_.emplace(key, &t);
    return t;
  }

  // Appends the name of the last entry with `value`, else the value in decimal.
  void put_symbol(const void* key, std::string_view name, std::int32_t value) {
    const ids::IdsEntry* e = table(key, name).last_of_value(value);
    if (e == nullptr)
      put_int(out_, value);
    else
      out_ += e->name;
  }
  void put_symbol(const char* name, std::int32_t value) { put_symbol(name, name, value); }

  // ---- Objects ----

  void object(const ObjectSpec& o) {
    if (!o.name.empty()) {
      put_quoted(out_, o.name);
      return;
    }
    identifiers(o, 4, "", "", false);
  }

  // Prints identifiers `index` down to 0 around the specifier list.
  void identifiers(const ObjectSpec& o, int index, const char* prefix, const char* suffix,
                   bool inner) {
    // The highest non-zero identifier is the outermost. With A in identifiers[0] and B in
    // identifiers[1] the result is B(A), and with specifiers present as well B(A([...])).
    for (; index >= 0; --index) {
      const std::int32_t id = o.identifiers[static_cast<std::size_t>(index)];
      if (id == 0)
        continue;
      out_ += prefix;
      put_symbol(kObject, id);
      // The parentheses are handed down rather than printed here, so they appear only if a lower
      // identifier or a specifier list follows; an identifier that stands alone gets none.
      identifiers(o, index - 1, "(", ")", true);
      out_ += suffix;
      return;
    }
    specifiers(o, prefix, suffix, inner);
  }

  void specifiers(const ObjectSpec& o, const char* prefix, const char* suffix, bool inner) {
    const auto slots = specifier_slots(game_.extended_objects);
    const int n = static_cast<int>(slots.size());
    // Finds the last non-zero slot, since zeros after it are left out while zeros before it must
    // stay to keep the positions. Values 0, 5, 0 print as [0.X], X being the name of 5.
    int last = -1;
    for (int i = 0; i < n; ++i)
      if (o.*(slots[i].field) != 0)
        last = i;
    if (last < 0) {
      // An object with neither identifiers nor specifiers still needs some text; inside an
      // identifier, nothing is printed.
      if (!inner)
        out_ += "[ANYONE]";
      return;
    }
    out_ += prefix;
    out_ += '[';
    for (int i = 0; i <= last; ++i) {
      if (i > 0)
        out_ += '.';
      const std::int32_t v = o.*(slots[i].field);
      if (v == 0)
        out_ += '0';
      else
        put_symbol(slots[i].ids_file, v);
    }
    out_ += ']';
    out_ += suffix;
  }

  // ---- Comments ----

  std::string one_line_string(std::int32_t strref) {
    std::string text;
    try {
      text = game_.string_display ? game_.string_display(strref) : std::to_string(strref);
    } catch (const std::exception&) {
      text = std::to_string(strref);
    }
    std::string out;
    out.reserve(text.size());
    // Line breaks are dropped because the text goes into a // comment, and whatever followed a
    // break would be read as script source.
    for (const char c : text)
      if (c != '\r' && c != '\n')
        out += c;
    return out;
  }

  void comment(const std::string& resource, const char* ext, std::size_t offset) {
    out_ += "  // ";
    const std::optional<std::string> bytes = find(util::to_upper(resource), ext);
    // Four bytes are read at `offset`, so with offset 12 a resource of fewer than 16 bytes is
    // treated like a missing one and its name is shown.
    if (!bytes || bytes->size() < offset + 4) {
      out_ += resource;
      return;
    }
    out_ += one_line_string(util::read_le32(*bytes, offset));
  }

  // Prefers find_resource and uses load_resource only when the former is not set. An exception
  // counts as not found, so a failed lookup for a comment does not end the printing.
  std::optional<std::string> find(const std::string& name, const char* ext) {
    try {
      if (game_.find_resource)
        return game_.find_resource(name, ext);
      if (game_.load_resource)
        return game_.load_resource(name, ext, true);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }

  static constexpr const char* kObject = "OBJECT";
  ids::script_game& game_;
  std::string& out_;
  std::unordered_map<const void*, const ids::IdsTable*> tables_;
};

}  // namespace

// The Printer lives for this one call, so its cached table pointers have to stay valid only that
// long.
void print_baf(ids::script_game& game, std::string& out, const Script& script) {
  Printer(game, out).script(script);
}

}  // namespace tavik::bcs
