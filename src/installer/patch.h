// The patch language: expressions, symbolic field locations and the patches
// that COPY and EXTEND actions run over a file's bytes. Reads see the
// unpatched file: callers run read_prepass for every patch of a file before
// the first apply_patch.
//
// Every patch is exact: one that would read or write outside the buffer, or
// grow it beyond kMaxPatchedSize, throws Failure and leaves the buffer as it
// was, so the caller can roll its component back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer/context.h"
#include "lang/tp_tree.h"

namespace tavik::tp {

// No patch makes a file larger than this (256 MiB); game resources are a
// few megabytes at most, so a larger result is a mistake in the mod.
inline constexpr std::int64_t kMaxPatchedSize = std::int64_t{1} << 28;

// A number of the patch language: an optional "-", an optional 0x/0o/0b
// prefix (any case) and digits of that base, "_" ignored after the first
// digit; wraps modulo 2^32. nullopt when `text` is not such a number.
std::optional<std::int32_t> number_of_text(std::string_view text);

// The offset of a symbolic location when `text` names one, else `text` as a
// number. For a text that is neither, prints the error line and every known
// location, then throws Failure.
std::int32_t eval_offset(std::string_view text);

// A signed 32-bit value with wrap-around; %NAME% values come from the
// variable table. Throws Failure when a value is not a number.
std::int32_t eval_expr(const TpExpr& e);

// Performs the read patches (into variables); others do nothing here.
// Throws Failure for a read outside the buffer.
void read_prepass(const tp_services& services, std::string_view buffer, const TpPatch& p);
void read_prepass(tp_context& ctx, std::string_view buffer, const TpPatch& p);

// Performs every patch except the reads; throws Failure when a patch would
// reach outside the buffer. SAY and REPLACE resolve their strings through
// services.resolve_string.
std::string apply_patch(const tp_services& services, std::string buffer, const TpPatch& p);
std::string apply_patch(tp_context& ctx, std::string buffer, const TpPatch& p);

}  // namespace tavik::tp
