/*
 * Compiles a short BAF script to BCS bytes against the fixture IDS tables and adds both the tables
 * and the compiled script to the game plan.
 */
#include "support/demo_scripts.h"

#include "core/parsing.h"
#include "scripts/bafparser.h"
#include "support/script_builder.h"

namespace tavik::testing {
namespace {

const char* const kInnkeeper = R"(IF
  See([ENEMY])
  !Global("alarm","LOCALS",1)
THEN
  RESPONSE #100
    Shout(ALERT)
    SetGlobal("alarm","LOCALS",1)
    ActionOverride("Guard",Attack(NearestEnemyOf(Myself)))
END

IF
  OR(2)
    HPPercentLT(Myself,30)
    StateCheck(Myself,STATE_SLEEPING)
THEN
  RESPONSE #60
    RunAwayFrom(LastAttackerOf(Myself),90)
  RESPONSE #40
    DisplayString(Myself,0)
    CreateItem("MISC01",1,0,0)
END
)";

}  // namespace

void add_demo_scripts(game_spec& plan) {
  add_script_tables(plan, false);
  // The parser looks symbols up in this separate game, which must outlive env because env keeps a
  // pointer to it.
  ids::script_game g = make_script_game(false);
  const bafparser::BafEnv env{.game = &g, .resolve = {}, .collect = {}};
  std::string bytes;
  {
    // Names the source in parse reports while the script is compiled.
    parsing::context_guard session("INNKEEP.BAF", nullptr);
    bcs::append_bcs(bytes, bafparser::parse_baf(env, kInnkeeper), false);
  }
  plan.add_override("INNKEEP", "BCS", bytes);
}

}  // namespace tavik::testing
