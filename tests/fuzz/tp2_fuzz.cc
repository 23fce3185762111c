// Fuzz target: the TP2 entry point of the shared parser.
#include "parse_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavik::fuzz::silence_reports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavik::fuzz::run_parser(data, size, [](tavik::dlexer::d_lexer& lexer) {
    return tavik::dparser::parse_tp2_file(lexer);
  });
}
