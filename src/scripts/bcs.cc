/*
 * Converts the script model to compiled text and back, and holds small helpers for object
 * specifiers and typed arguments. Reading wraps the text in a lexer and leaves the grammar to
 * bcsparser. Writing runs from append_bcs down through triggers, responses and actions to objects,
 * adding to one output string. The parser assigns integers to fields by position, so the order in
 * which values are written here must stay in step with it.
 */
#include "scripts/bcs.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/parsing.h"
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
  // rect and the two extra fields do not count either: an object that sets just those is still
  // empty.
  if (ea != 0 || general != 0 || race != 0 || klass != 0 || specific != 0 || gender != 0 ||
      alignment != 0 || !name.empty())
    return true;
  for (const std::int32_t id : identifiers)
    if (id != 0)
      return true;
  return false;
}

bool take_next(TypedArgs& args, ids::ArgType type, ArgValue& out) {
  // The scan restarts at the front, so values of one type come out in argument order: with strings
  // "a" and "b", the calls give "a", then "b", then false with `out` untouched.
  for (TypedArg& a : args)
    if (!a.taken && a.type == type) {
      out = std::move(a.value);
      a.taken = true;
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
  // The lexer's constructor just stores the view; the first token is read inside the lambda, where
  // the session's parse context is current.
  Script script = parsing::parse_timed("parsing .bcs files", name, lexer,
                                       [&] { return bcsparser::parse_bcs(lexer); });
  util::log_or_print("[%s] parsed\n", name);
  return script;
}

Script read_bcs_file(const std::string& path) { return read_bcs_text(path, util::load_file(path)); }

// ---- Writing ------------------------------------------------------------------

namespace {

// Writes `v` in decimal at `at` and returns the end; `at` has room for 20 bytes.
char* write_int(char* at, long v) {
  if (v >= 0 && v < 10) {  // most numbers of a script are 0 or a small flag
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  // The error code goes unchecked because the longest 64-bit value, -9223372036854775808, takes
  // exactly 20 characters. No terminating zero is written.
  return std::to_chars(at, at + 20, v).ptr;
}

}  // namespace

void put_int(std::string& out, long v) {
  char buffer[20];
  out.append(buffer, write_int(buffer, v));
}

// `s` goes out unescaped and must hold no double quote, since the lexer ends the string at the
// next one.
void put_quoted(std::string& out, std::string_view s) {
  out += '"';
  out += s;
  out += '"';
}

namespace {

// Integers separated by single blanks, written at `at`; returns the end.
// REQUIRES: 21 bytes of room per integer.
template <typename... Ints>
char* write_ints(char* at, std::int32_t first, Ints... rest) {
  char* end = write_int(at, first);
  ((*end++ = ' ', end = write_int(end, rest)), ...);
  return end;
}

// The same, appended at once.
template <typename... Ints>
void put_ints(std::string& out, std::int32_t first, Ints... rest) {
  char buffer[21 * (1 + sizeof...(rest))];
  out.append(buffer, write_ints(buffer, first, rest...));
}

// An object is written in three appends: everything before its name, the
// name, and everything after it (a script holds three objects per action).
void put_object(std::string& out, const ObjectSpec& o, bool extended) {
  const auto& id = o.identifiers;
  // Sized for the extended layout: 13 integers and 4 rect values make 17, and the fixed pieces
  // before, between and after them take 3 + 2 + 3 = 8 bytes. Blanks and periods fit in the 21
  // bytes per integer.
  char head[8 + 21 * 17];
  char* end = std::copy_n("OB\n", 3, head);
  if (!extended) {
    // subrace, rect and the extra fields have no place in the 12-integer layout, so reading the
    // text back gives them their defaults.
    end = write_ints(end, o.ea, o.general, o.race, o.klass, o.specific, o.gender, o.alignment,
                     id[0], id[1], id[2], id[3], id[4]);
    end = std::copy_n(" \"", 2, end);
    out.append(head, end);
    out += o.name;
    out.append("\"OB\n", 4);
    return;
  }
  end = write_ints(end, o.ea, o.general, o.race, o.subrace, o.klass, o.specific, o.gender,
                   o.alignment, id[0], id[1], id[2], id[3], id[4]);
  end = std::copy_n(" [", 2, end);
  end = write_int(end, o.rect[0]);
  for (std::size_t i = 1; i < 4; ++i) {
    *end++ = '.';
    end = write_int(end, o.rect[i]);
  }
  end = std::copy_n("] \"", 3, end);
  out.append(head, end);
  out += o.name;
  char tail[8 + 21 * 2];
  end = std::copy_n("\" ", 2, tail);
  end = write_ints(end, o.extra1, o.extra2);
  end = std::copy_n(" OB\n", 4, end);
  out.append(tail, end);
}

void put_trigger(std::string& out, const Trigger& t, bool extended) {
  out += "TR\n";
  // A negated trigger with id 5 and int1 2 gives "5 2 1 0 0"; the parser sets negated when the
  // third number is exactly 1.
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
  // No separator is needed before the OB that follows: the lexer ends a number at the first
  // non-digit, so "30OB" reads as 30 and OB. A response's weight before AC relies on the same
  // rule.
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

// About the size of the text of `script`, so that it is written without
// growing the string step by step.
std::size_t text_size_estimate(const Script& script) {
  std::size_t size = 8;
  for (const ConditionResponse& cr : script) {
    // One block with two triggers and one response of one action gives 8 + 24 + 160 + 12 + 200 =
    // 404. A wrong guess costs memory or a regrowth, not correctness.
    size += 24 + 80 * cr.triggers.size();
    for (const Response& r : cr.responses)
      size += 12 + 200 * r.actions.size();
  }
  return size;
}

}  // namespace

void append_bcs(std::string& out, const Script& script, bool extended) {
  out.reserve(out.size() + text_size_estimate(script));
  // The SC, CO and RS pairs are written even around empty lists, because the parser demands them;
  // an empty script gives just two SC lines.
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

}  // namespace tavik::bcs
