// The patch language: expressions, symbolic field locations and the patches
// that COPY and EXTEND actions run over a file's bytes. Reads see the
// unpatched file: callers run read_prepass for every patch of a file before
// the first apply_patch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// The offset of a symbolic location when `text` names one, else `text` as a
// number (0x/0o/0b prefixes, underscores, a minus, wrapping modulo 2^32).
// Throws Failure for a text that is neither, listing every known location.
std::int32_t eval_offset(std::string_view text);

// A signed 32-bit value with wrap-around; %NAME% values come from the
// variable table.
std::int32_t eval_expr(const TpExpr& e);

// Performs the read patches (into variables); others do nothing here.
void read_prepass(tp_context& ctx, std::string_view buffer, const TpPatch& p);

// Performs every patch except the reads; throws Failure when a patch would
// reach outside the buffer.
std::string apply_patch(tp_context& ctx, std::string buffer, const TpPatch& p);

}  // namespace tavik::tp
