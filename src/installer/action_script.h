// The actions that compile mod sources: COMPILE (D and BAF files into
// override/) and EXTEND_TOP / EXTEND_BOTTOM (a script's blocks put before or
// after those of game scripts). The translation tables they push are popped
// again however the action ends.
#pragma once

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// Throws when a file does not parse or compile, or a write fails.
void run_compile(tp_context& ctx, const TpFile& file, const action::Compile& a);

// The fields EXTEND_TOP and EXTEND_BOTTOM share.
struct extend_request {
  bool at_top = false;
  bool use_regexp = false;
  const std::string& target;
  const std::string& source;
  const std::vector<TpPatch>& patches;
  const std::vector<std::string>& using_tra;
};
// Throws when the source or a target is no script, or a patch fails.
void run_extend(tp_context& ctx, const extend_request& r);

}  // namespace tavik::tp
