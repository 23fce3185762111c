// Fuzz target: any BAF text compiles or fails after its report; a compiled
// script that prints compiles back to the same BCS text. Trigger and action
// list checks never fail.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/failure.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "scripts/baf_printer.h"
#include "scripts/bafparser.h"
#include "scripts/bcs.h"

namespace {

// IDS texts keyed by upper-case table name, each a V line and then value and symbol pairs. Built
// on the first call and shared by both games.
const std::map<std::string, std::string>& tables() {
  static const std::map<std::string, std::string> t = {
      {"TRIGGER",
       "V\n1 True()\n0x4017 Global(S:Name*,S:Area*,I:Value*)\n0x4089 OR(I:OrCount*)\n"
       "0x400A See(O:Object*)\n0x401C Allegiance(O:Object*,I:Allegiance*EA)\n"
       "0x4050 Near(O:Object*,I:X*,I:Y*,I:Range*)\n"},
      {"ACTION",
       "V\n0 NoAction()\n3 Attack(O:Target*)\n7 CreateCreature(S:NewObject*,P:Location*,I:Face*)\n"
       "30 SetGlobal(S:Name*,S:Area*,I:Value*)\n86 DisplayString(O:Object*,I:StrRef*)\n"
       "147 SetLeader(O:Follower*,O:Leader*)\n160 Run(A:Action*)\n"},
      {"OBJECT", "V\n1 Myself\n2 LeaderOf\n3 GroupOf\n17 LastAttackerOf\n21 Player1\n"},
      {"EA", "V\n0 ANYONE\n2 PC\n255 ENEMY\n"},
      {"GENERAL", "V\n1 HUMANOID\n"},
      {"RACE", "V\n1 HUMAN\n2 ELF\n"},
      {"SUBRACE", "V\n1 DROW\n"},
      {"CLASS", "V\n1 MAGE\n"},
      {"SPECIFIC", "V\n1 NORMAL\n"},
      {"GENDER", "V\n1 MALE\n"},
      {"ALIGN", "V\n0x22 NEUTRAL\n"},
      {"ALIGNMNT", "V\n0x22 NEUTRAL\n"}};
  return t;
}

tavik::ids::script_game make_game(bool extended) {
  tavik::ids::script_game g;
  g.extended_objects = extended;
  // Only the name picks a table; the second argument and the flag are ignored. The text is
  // returned as a copy, so the shared map stays unchanged.
  g.load_resource = [](const std::string& name, const std::string&, bool) {
    const auto it = tables().find(name);
    if (it == tables().end())
      throw tavik::Failure("missing");
    return it->second;
  };
  g.string_display = [](std::int32_t n) { return "~" + std::to_string(n) + "~"; };
  return g;
}

// Parses inside its own context and lets a parse error reach the caller. The guard closes on
// return and on a throw alike, which keeps the context depth balanced.
std::string compiled(const tavik::bafparser::BafEnv& env, const std::string& text, bool extended) {
  tavik::parsing::context_guard session("fuzz.baf", nullptr);
  std::string out;
  tavik::bcs::append_bcs(out, tavik::bafparser::parse_baf(env, text), extended);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept for the whole process, so later inputs reuse both games. Index 0 has the plain object
  // layout, index 1 the extended one.
  static tavik::ids::script_game games[2] = {make_game(false), make_game(true)};
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool extended : {false, true}) {
    tavik::ids::script_game& g = games[extended ? 1 : 0];
    const tavik::bafparser::BafEnv env{.game = &g, .resolve = {}, .collect = {}};
    tavik::bcs::Script script;
    try {
      tavik::parsing::context_guard session("fuzz.baf", nullptr);
      script = tavik::bafparser::parse_baf(env, text);
    } catch (const tavik::error&) {
      // Rejection is a normal outcome and ends this layout only; the other one still gets its
      // turn.
      continue;
    }
    std::string printed;
    try {
      tavik::bcs::print_baf(g, printed, script);
    } catch (const tavik::error&) {
      continue;  // a signature asks for more values than the model holds
    }
    std::string first;
    tavik::bcs::append_bcs(first, script, extended);
    // Deliberately outside any try block: printed text that no longer parses throws out of the
    // target and counts as a finding, just like a differing BCS text.
    if (compiled(env, printed, extended) != first)
      __builtin_trap();
  }
  {
    // The checks run nested in an open context. The block closes it before the depth is tested
    // below.
    const tavik::bafparser::BafEnv env{.game = &games[1], .resolve = {}, .collect = {}};
    tavik::parsing::context_guard outer("fuzz.d", nullptr);
    if (tavik::bafparser::check_trigger_text(env, text) != text ||
        tavik::bafparser::check_action_text(env, text) != text)
      __builtin_trap();
  }
  // A context left open here would leak into the next input, because the process is reused.
  if (tavik::parsing::parse_context_depth() != 0)
    __builtin_trap();
  // Failed steps leave their timing category running; start every input fresh.
  tavik::stats::stats_reset();
  return 0;
}
