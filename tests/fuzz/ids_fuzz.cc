// Fuzz target: any IDS text is read or fails after its report, and a table
// that was read answers every kind of lookup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/failure.h"
#include "core/parsing.h"
#include "core/stats.h"
#include "scripts/ids.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavik::ids::script_game game;
  game.load_resource = [&text](const std::string&, const std::string&, bool) { return text; };
  try {
    const tavik::ids::IdsTable& t = tavik::ids::get_ids_table(game, "FUZZ");
    for (const tavik::ids::IdsEntry& e : t.entries()) {
      tavik::ids::ids_symbol_of_value(game, "FUZZ", e.value);
      tavik::ids::ids_entries_of_value(game, "FUZZ", e.value);
      tavik::ids::ids_value_of_symbol(game, "FUZZ", tavik::util::to_upper(e.name));
    }
  } catch (const tavik::error&) {
  }
  if (tavik::parsing::parse_context_depth() != 0)
    __builtin_trap();
  // Failed steps leave their timing category running; start every input fresh.
  tavik::stats::stats_reset();
  return 0;
}
