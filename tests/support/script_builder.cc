/*
 * Serves one set of hand-written IDS tables in two ways: stored in a game folder through a
 * game_spec, or held in memory behind the callbacks of an ids::script_game. standard_ids_files is
 * the source for both. The script generator draws its instructions from an in-memory game made
 * here, and add_generated_scripts calls that generator in turn, so an edit to a table can change
 * the scripts that a given seed produces. The last two functions build single objects and
 * resources byte by byte and use no table.
 */
#include "support/script_builder.h"

#include <utility>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/log.h"
#include "support/script_generator.h"

namespace tavik::testing {
namespace {

// Each parameter is a type letter, a label and a star, then optionally the IDS table its integer
// is drawn from, as in I:DamageType*DAMAGES. A table named here must also be listed in
// standard_ids_files, because the in-memory loader throws for a name it lacks.
const char* const kTrigger = R"(IDS V1.0
0x0001 True()
0x0002 False()
0x4017 Global(S:Name*,S:Area*,I:Value*)
0x4034 GlobalGT(S:Name*,S:Area*,I:Value*)
0x4035 GlobalLT(S:Name*,S:Area*,I:Value*)
0x4089 OR(I:OrCount*)
0x0020 HitBy(O:Object*,I:DamageType*DAMAGES)
0x400A See(O:Object*)
0x400F Dead(S:Name*)
0x4061 HasItem(S:ResRef*,O:Object*)
0x4062 PartyHasItem(S:Item*)
0x401C Allegiance(O:Object*,I:Allegiance*EA)
0x4020 NumTimesTalkedTo(I:Num*)
0x4021 NumTimesTalkedToGT(I:Num*)
0x4022 NumTimesTalkedToLT(I:Num*)
0x4043 Range(O:Object*,I:Range*)
0x4039 Class(O:Object*,I:Class*CLASS)
0x4064 InParty(O:Object*)
0x4040 Delay(I:Delay*)
0x4041 TimerExpired(I:ID*)
0x4042 GlobalTimerExpired(S:Name*,S:Area*)
0x4044 AreaCheck(S:ResRef*)
0x4045 CheckStat(O:Object*,I:Value*,I:StatNum*STATS)
0x4046 StateCheck(O:Object*,I:State*STATE)
0x4047 Detect(O:Object*)
0x4048 Exists(O:Object*)
0x4049 HPPercentLT(O:Object*,I:Hit Points*)
0x404A CombatCounter(I:Counter*)
0x404B RandomNum(I:Range*,I:Value*)
0x404C InMyArea(O:Object*)
0x404D Heard(O:Object*,I:ID*SHOUTIDS)
0x404E CheckStatGT(O:Object*,I:Value*,I:StatNum*STATS)
0x404F PartyGoldGT(I:Amount*)
0x4050 NearLocation(O:Object*,I:X*,I:Y*,I:Range*)
)";

const char* const kAction = R"(IDS V1.0
0 NoAction()
3 Attack(O:Target*)
7 CreateCreature(S:NewObject*,P:Location*,I:Face*)
8 Dialogue(O:Object*)
9 DropItem(S:Object*,P:Location*)
10 Enemy()
20 Wait(I:Time*)
23 MoveToPoint(P:Point*)
29 RunAwayFrom(O:Creature*,I:Time*)
30 SetGlobal(S:Name*,S:Area*,I:Value*)
31 SpellRES(S:Spell*,O:Target*)
40 PlayDead(I:Time*)
61 StartTimer(I:ID*,I:Time*)
82 CreateItem(S:ResRef*,I:Usage1*,I:Usage2*,I:Usage3*)
84 GiveItem(S:Object*,O:Target*)
85 TakePartyItem(S:Item*)
86 DisplayString(O:Object*,I:StrRef*)
100 Shout(I:ID*SHOUTIDS)
101 ForceSpell(O:Target*,I:Spell*SPELL)
106 ChangeAIScript(S:ScriptFile*,I:Level*SCRLEV)
109 IncrementGlobal(S:Name*,S:Area*,I:Value*)
111 DestroySelf()
113 ChangeEnemyAlly(O:Object*,I:Value*EA)
115 SetGlobalTimer(S:Name*,S:Area*,I:Time*GTIMES)
120 StartCutScene(S:CutScene*)
121 StartCutSceneMode()
127 CutSceneId(O:Object*)
137 DisplayStringHead(O:Object*,I:StrRef*)
147 SetLeader(O:Follower*,O:Leader*)
151 FloatMessage(O:Object*,I:StrRef*)
152 TriggerActivation(O:Object*,I:State*BOOLEAN)
160 ActionOverride(O:Actor*,A:Action*)
166 MoveBetweenAreas(S:Area*,P:Location*,I:Face*)
170 GivePartyGold(I:Amount*)
171 TakePartyGold(I:Amount*)
200 EscapeArea()
202 FadeToColor(P:Point*,I:Blue*)
231 CreateCreatureObject(S:ResRef*,O:Object*,I:Usage1*,I:Usage2*,I:Usage3*)
)";

// The generator picks object identifiers from these entries and turns a drawn 0 into 1, so NOTHING
// never ends up inside an identifier chain.
const char* const kObject = R"(IDS V1.0
0 NOTHING
1 Myself
2 LeaderOf
3 GroupOf
4 WeakestOf
5 StrongestOf
17 LastAttackerOf
18 LastHitter
19 LastTalkedToBy
20 LastSeenBy
21 Player1
22 Player2
23 Player3
24 Player4
25 Player5
26 Player6
30 Protagonist
34 NearestEnemyOf
35 Nearest
36 SecondNearest
)";

// Used both for the allegiance field of an object and for integer arguments such as those of
// Allegiance and ChangeEnemyAlly.
const char* const kEa =
    "IDS V1.0\n0 ANYONE\n2 PC\n3 FAMILIAR\n4 ALLY\n5 CONTROLLED\n"
    "28 GOODCUTOFF\n30 NOTGOOD\n128 NEUTRAL\n199 NOTEVIL\n200 EVILCUTOFF\n"
    "255 ENEMY\n";
const char* const kGeneral =
    "IDS V1.0\n0 ANYONE\n1 HUMANOID\n2 ANIMAL\n3 DEAD\n4 UNDEAD\n"
    "5 GIANTHUMANOID\n6 FROZEN\n255 MONSTER\n";
const char* const kRace =
    "IDS V1.0\n1 HUMAN\n2 ELF\n3 HALF_ELF\n4 DWARF\n5 HALFLING\n6 GNOME\n"
    "7 HALFORC\n101 ANKHEG\n102 BASILISK\n111 DOPPLEGANGER\n152 WOLF\n";
const char* const kClass =
    "IDS V1.0\n1 MAGE\n2 FIGHTER\n3 CLERIC\n4 THIEF\n5 BARD\n6 PALADIN\n"
    "7 FIGHTER_MAGE\n11 DRUID\n12 RANGER\n";
const char* const kSpecific = "IDS V1.0\n1 NORMAL\n2 SPECIAL\n3 MAGIC\n";
const char* const kGender = "IDS V1.0\n1 MALE\n2 FEMALE\n3 OTHER\n4 NIETHER\n";
const char* const kAlign =
    "IDS V1.0\n0x11 LAWFUL_GOOD\n0x12 LAWFUL_NEUTRAL\n0x13 LAWFUL_EVIL\n"
    "0x21 NEUTRAL_GOOD\n0x22 NEUTRAL\n0x23 NEUTRAL_EVIL\n"
    "0x31 CHAOTIC_GOOD\n0x32 CHAOTIC_NEUTRAL\n0x33 CHAOTIC_EVIL\n";
const char* const kSubrace = "IDS V1.0\n1 AASIMAR\n2 TIEFLING\n3 DROW\n4 DUERGAR\n";

const char* const kBoolean = "IDS V1.0\n0 FALSE\n1 TRUE\n";
const char* const kDamages = "IDS V1.0\n0 CRUSHING\n1 ACID\n2 COLD\n4 ELECTRICITY\n8 FIRE\n";
const char* const kStats =
    "IDS V1.0\n1 MAXHITPOINTS\n2 ARMORCLASS\n34 LEVEL\n36 STR\n38 INT\n"
    "39 WIS\n40 DEX\n41 CON\n42 CHR\n";
// The last value has only bit 31 set, one past the largest std::int32_t (2147483647), so it covers
// a state that needs the sign bit.
const char* const kState =
    "IDS V1.0\n0x00000001 STATE_SLEEPING\n0x00000800 STATE_DEAD\n"
    "0x80000000 STATE_REALLY_DEAD\n";
const char* const kShoutids = "IDS V1.0\n1 ALERT\n2 HELP\n";
const char* const kSpell =
    "IDS V1.0\n1101 CLERIC_BLESS\n2112 WIZARD_MAGIC_MISSILE\n"
    "2203 WIZARD_MIRROR_IMAGE\n";
const char* const kScrlev =
    "IDS V1.0\n0 OVERRIDE\n1 AREA\n2 SPECIFICS\n4 CLASS\n5 RACE\n"
    "6 GENERAL\n7 DEFAULT\n";
const char* const kGtimes =
    "IDS V1.0\n6 ONE_ROUND\n30 FIVE_ROUNDS\n300 ONE_TURN\n"
    "7200 ONE_DAY\n";

}  // namespace

std::map<std::string, std::string> standard_ids_files(bool extended) {
  std::map<std::string, std::string> files = {
      {"TRIGGER", kTrigger}, {"ACTION", kAction}, {"OBJECT", kObject},     {"EA", kEa},
      {"GENERAL", kGeneral}, {"RACE", kRace},     {"CLASS", kClass},       {"SPECIFIC", kSpecific},
      {"GENDER", kGender},   {"ALIGN", kAlign},   {"BOOLEAN", kBoolean},   {"DAMAGES", kDamages},
      {"STATS", kStats},     {"STATE", kState},   {"SHOUTIDS", kShoutids}, {"SPELL", kSpell},
      {"SCRLEV", kScrlev},   {"GTIMES", kGtimes}};
  // The alignment text is served under both names in the extended layout. The generator asks for
  // ALIGNMNT there and for ALIGN in the normal layout, so the two keys must hold equivalent
  // tables.
  if (extended) {
    files["SUBRACE"] = kSubrace;
    files["ALIGNMNT"] = kAlign;
  }
  return files;
}

void add_script_tables(game_spec& game, bool extended) {
  for (const auto& [name, text] : standard_ids_files(extended))
    game.add(name, "IDS", text, "data\\SCRIPTS.bif");
}

void add_generated_scripts(game_spec& game, int count, bool extended, const std::string& prefix) {
  // The index sets the name, the seed and the length. Index 0 gives GEN0000 from seed 1 with 3
  // blocks, and index 12 gives GEN0012 from seed 13 with 3 + 2 = 5 blocks; the length runs from 3
  // to 12 and then repeats.
  for (int i = 0; i < count; ++i)
    game.add_override(util::format("%s%04d", prefix, i), "BCS",
                      generate_bcs(static_cast<std::uint32_t>(i + 1), extended, 3 + i % 10));
}

ids::script_game make_script_game(bool extended, resource_map resources,
                                  std::vector<std::string> strings) {
  // emplace leaves an existing key alone, so a test can replace a standard table by passing its
  // own, for example under TRIGGER.IDS.
  for (const auto& [name, text] : standard_ids_files(extended))
    resources.emplace(name + ".IDS", text);
  ids::script_game g;
  g.extended_objects = extended;
  // The callback owns the resource map after the move, so the game stays usable once this function
  // has returned. Its third argument, the quiet flag, has no effect here: a missing resource
  // throws either way.
  g.load_resource = [resources = std::move(resources)](const std::string& name,
                                                       const std::string& ext, bool) {
    // Only the request is converted to upper case. Asking for "trigger" and "ids" finds
    // TRIGGER.IDS, but a resource stored under a lower-case key is never found.
    const auto it = resources.find(util::to_upper(name) + "." + util::to_upper(ext));
    if (it == resources.end())
      throw Failure(name + "." + ext + " not found");
    return it->second;
  };
  g.string_display = [strings = std::move(strings)](std::int32_t n) {
    // With two texts given, 0 and 1 return them exactly as passed, without added tildes, while 2
    // and -1 fall through to ~String 2~ and ~String -1~.
    if (n >= 0 && static_cast<std::size_t>(n) < strings.size())
      return strings[static_cast<std::size_t>(n)];
    return util::format("~String %d~", n);
  };
  return g;
}

ids::script_game make_counting_game(bool extended, load_counter& counter) {
  ids::script_game g = make_script_game(extended);
  // The original loader is copied out before it is replaced; calling g.load_resource from the new
  // one would make it call itself.
  auto inner = g.load_resource;
  // The counter is held by reference and must outlive the returned game.
  g.load_resource = [inner, &counter](const std::string& name, const std::string& ext, bool quiet) {
    // Counting comes before the load, so a load that throws is counted too. The key keeps the case
    // of the request, so "trigger" and "TRIGGER" are counted apart.
    ++counter.loads[name + "." + ext];
    return inner(name, ext, quiet);
  };
  return g;
}

std::string bcs_object(const std::vector<std::int32_t>& integers, const std::string& name) {
  std::string out = "OB\n";
  for (std::size_t i = 0; i < integers.size(); ++i)
    out += (i > 0 ? " " : "") + std::to_string(integers[i]);
  return out + " \"" + name + "\"OB\n";
}

// Everything outside the string number is zero. Size 16, offset 8 and number 1 put 01 00 00 00
// into bytes 8 to 11, low byte first.
std::string named_resource(std::size_t size, std::size_t offset, std::int32_t strref) {
  std::string bytes(size, '\0');
  const std::string n = util::le32_bytes(strref);
  // The second condition cuts the number off at the end of the resource: with size 10 and offset 8
  // only its two low bytes are written.
  for (std::size_t i = 0; i < 4 && offset + i < size; ++i)
    bytes[offset + i] = n[i];
  return bytes;
}

}  // namespace tavik::testing
