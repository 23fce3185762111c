#include "scripts/bcs.h"

#include <charconv>
#include <string>
#include <unordered_map>

#include "core/parsing.h"
#include "core/stats.h"
#include "core/util.h"
#include "scripts/bcslexer.h"
#include "scripts/bcsparser.h"

namespace tavik::bcs {

namespace {
constexpr specifier_slot kNormalSpecifiers[] = {{"EA", &ObjectSpec::ea},
                                                {"GENERAL", &ObjectSpec::general},
                                                {"RACE", &ObjectSpec::race},
                                                {"CLASS", &ObjectSpec::klass},
                                                {"SPECIFIC", &ObjectSpec::specific},
                                                {"GENDER", &ObjectSpec::gender},
                                                {"ALIGN", &ObjectSpec::alignment}};
constexpr specifier_slot kExtendedSpecifiers[] = {
    {"EA", &ObjectSpec::ea},         {"GENERAL", &ObjectSpec::general},
    {"RACE", &ObjectSpec::race},     {"SUBRACE", &ObjectSpec::subrace},
    {"CLASS", &ObjectSpec::klass},   {"SPECIFIC", &ObjectSpec::specific},
    {"GENDER", &ObjectSpec::gender}, {"ALIGNMNT", &ObjectSpec::alignment}};
}  // namespace

std::span<const specifier_slot> specifier_slots(bool extended) {
  if (extended)
    return kExtendedSpecifiers;
  return kNormalSpecifiers;
}

bool ObjectSpec::non_empty() const {
  if (ea != 0 || general != 0 || race != 0 || klass != 0 || specific != 0 || gender != 0 ||
      alignment != 0 || !name.empty())
    return true;
  for (const std::int32_t id : identifiers)
    if (id != 0)
      return true;
  return false;
}

bool take_next(TypedArgs& args, ids::ArgType type, ArgValue& out) {
  for (auto it = args.begin(); it != args.end(); ++it)
    if (it->first == type) {
      out = std::move(it->second);
      args.erase(it);
      return true;
    }
  return false;
}

bool is_concatenated_variable(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "CreateCreatureAtLocation", "Global",    "GlobalGT",      "GlobalLT", "IncrementGlobal",
      "RealSetGlobalTimer",       "SetGlobal", "SetGlobalTimer"};
  for (const std::string_view n : kNames)
    if (n == name)
      return true;
  return false;
}

// ---- Reading ------------------------------------------------------------------

Script parse_bcs(std::string_view text) {
  bcslexer::Lexer lexer(text);
  return bcsparser::parse_bcs(lexer);
}

Script read_bcs_text(const std::string& name, std::string_view text) {
  bcslexer::Lexer lexer(text);
  Script script = stats::stats_time("parsing .bcs files", [&] {
    parsing::context_guard session(name, &lexer);
    return bcsparser::parse_bcs(lexer);
  });
  util::log_or_print("[%s] parsed\n", name);
  return script;
}

Script read_bcs_file(const std::string& path) { return read_bcs_text(path, util::load_file(path)); }

// ---- Writing ------------------------------------------------------------------

namespace {

void put_int(std::string& out, long v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

// Integers separated by single blanks.
template <typename... Ints>
void put_ints(std::string& out, std::int32_t first, Ints... rest) {
  put_int(out, first);
  ((out += ' ', put_int(out, rest)), ...);
}

void put_quoted(std::string& out, const std::string& s) {
  out += '"';
  out += s;
  out += '"';
}

void put_object(std::string& out, const ObjectSpec& o, bool extended) {
  out += "OB\n";
  const auto& id = o.identifiers;
  if (!extended) {
    put_ints(out, o.ea, o.general, o.race, o.klass, o.specific, o.gender, o.alignment, id[0], id[1],
             id[2], id[3], id[4]);
    out += ' ';
    put_quoted(out, o.name);
    out += "OB\n";
    return;
  }
  put_ints(out, o.ea, o.general, o.race, o.subrace, o.klass, o.specific, o.gender, o.alignment,
           id[0], id[1], id[2], id[3], id[4]);
  out += " [";
  put_int(out, o.rect[0]);
  for (std::size_t i = 1; i < 4; ++i) {
    out += '.';
    put_int(out, o.rect[i]);
  }
  out += "] ";
  put_quoted(out, o.name);
  out += ' ';
  put_ints(out, o.extra1, o.extra2);
  out += " OB\n";
}

void put_trigger(std::string& out, const Trigger& t, bool extended) {
  out += "TR\n";
  put_ints(out, t.id, t.int1, t.negated ? 1 : 0, t.int2, t.int3);
  out += ' ';
  put_quoted(out, t.string1);
  out += ' ';
  put_quoted(out, t.string2);
  out += ' ';
  put_object(out, t.object, extended);
  out += "TR\n";
}

void put_action(std::string& out, const Action& a, bool extended) {
  out += "AC\n";
  put_int(out, a.id);
  put_object(out, a.actor, extended);
  put_object(out, a.object2, extended);
  put_object(out, a.object3, extended);
  put_ints(out, a.int1, a.point.x, a.point.y, a.int2, a.int3);
  put_quoted(out, a.string1);
  out += ' ';
  put_quoted(out, a.string2);
  out += " AC\n";
}

}  // namespace

void append_bcs(std::string& out, const Script& script, bool extended) {
  out += "SC\n";
  for (const ConditionResponse& cr : script) {
    out += "CR\nCO\n";
    for (const Trigger& t : cr.triggers)
      put_trigger(out, t, extended);
    out += "CO\nRS\n";
    for (const Response& r : cr.responses) {
      out += "RE\n";
      put_int(out, r.weight);
      for (const Action& a : r.actions)
        put_action(out, a, extended);
      out += "RE\n";
    }
    out += "RS\nCR\n";
  }
  out += "SC\n";
}

std::string write_bcs(const ids::script_game& game, const Script& script) {
  std::string out;
  append_bcs(out, script, game.extended_objects);
  return out;
}

// ---- The BAF printer ----------------------------------------------------------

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
    const std::vector<std::uint32_t>* lines = this->table(table, table).lines_of_value(id);
    if (lines == nullptr)
      throw Failure(util::format("%ld not found in %s.IDS", static_cast<long>(id), table));
    const auto& entries = this->table(table, table).entries();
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
    if (e.name == "Dead")
      comment(t.string1, "CRE", 12);
    else if (e.name == "HasItem" || e.name == "PartyHasItem")
      comment(t.string1, "ITM", 12);
    else if (!t.object.name.empty())
      comment(t.object.name, "CRE", 12);
    return e.name;
  }

  void action(const Action& a) {
    const ids::IdsEntry& e = choose_entry("ACTION", a.id, a.string1, a.string2);
    values v;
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
      comment(a.string1, "SPL", 8);
    }
  }

  void arguments(const ids::IdsEntry& e, values& v) {
    out_ += '(';
    for (std::size_t i = 0; i < e.params.size(); ++i) {
      if (i > 0)
        out_ += ',';
      const ids::IdsParam& p = e.params[i];
      int& used = v.used[static_cast<int>(p.type)];
      const int available = p.type == ArgType::integer  ? v.n_ints
                            : p.type == ArgType::string ? v.n_strings
                            : p.type == ArgType::object ? v.n_objects
                            : p.type == ArgType::point  ? (v.point != nullptr ? 1 : 0)
                                                        : 0;
      if (used >= available)
        throw Failure(util::format("[%s] needs more %s arguments than the script holds", e.name,
                                   ids::arg_type_name(p.type)));
      const int k = used++;
      switch (p.type) {
        case ArgType::integer:
          if (p.ids_file.empty())
            put_int(out_, v.ints[k]);
          else
            out_ += symbol(p.ids_file.c_str(), p.ids_file, v.ints[k]);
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
  const ids::IdsTable& table(const void* key, const std::string& name) {
    const auto it = tables_.find(key);
    if (it != tables_.end())
      return *it->second;
    const ids::IdsTable& t = ids::get_ids_table(game_, util::to_upper(name));
    tables_.emplace(key, &t);
    return t;
  }
  const ids::IdsTable& table(const char* key, const char* name) {
    return table(static_cast<const void*>(key), std::string(name));
  }

  // The name of the last entry with `value`, else the value in decimal.
  std::string symbol(const void* key, const std::string& name, std::int32_t value) {
    const ids::IdsEntry* e = table(key, name).last_of_value(value);
    return e == nullptr ? std::to_string(value) : e->name;
  }
  std::string symbol(const char* name, std::int32_t value) {
    return symbol(static_cast<const void*>(name), std::string(name), value);
  }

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
    for (; index >= 0; --index) {
      const std::int32_t id = o.identifiers[static_cast<std::size_t>(index)];
      if (id == 0)
        continue;
      out_ += prefix;
      out_ += symbol(kObject, id);
      identifiers(o, index - 1, "(", ")", true);
      out_ += suffix;
      return;
    }
    specifiers(o, prefix, suffix, inner);
  }

  void specifiers(const ObjectSpec& o, const char* prefix, const char* suffix, bool inner) {
    const auto slots = specifier_slots(game_.extended_objects);
    const int n = static_cast<int>(slots.size());
    int last = -1;
    for (int i = 0; i < n; ++i)
      if (o.*(slots[i].field) != 0)
        last = i;
    if (last < 0) {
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
        out_ += symbol(slots[i].ids_file, v);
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
    for (const char c : text)
      if (c != '\r' && c != '\n')
        out += c;
    return out;
  }

  void comment(const std::string& resource, const char* ext, std::size_t offset) {
    out_ += "  // ";
    const std::optional<std::string> bytes = find(util::to_upper(resource), ext);
    if (!bytes || bytes->size() < offset + 4) {
      out_ += resource;
      return;
    }
    out_ += one_line_string(util::read_le32(*bytes, offset));
  }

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

void print_baf(ids::script_game& game, std::string& out, const Script& script) {
  Printer(game, out).script(script);
}

}  // namespace tavik::bcs
