// Shared body of the parser fuzz targets: any bytes go through the shared
// lexer and one entry point of the grammar; a parse error or a failure is a
// normal outcome, anything else (crash, hang, sanitizer report) is a bug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/failure.h"
#include "core/parsing.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"

namespace tavik::fuzz {

// The reports of every rejected input would swamp the fuzzer's output.
inline void silence_reports() { std::freopen("/dev/null", "w", stdout); }

template <class Parser>
int run_parser(const std::uint8_t* data, std::size_t size, Parser parser) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dlexer::d_lexer lexer(text);
  parsing::context_guard guard("fuzz", &lexer);
  try {
    parser(lexer);
  } catch (const tavik::error&) {
  }
  return 0;
}

}  // namespace tavik::fuzz
