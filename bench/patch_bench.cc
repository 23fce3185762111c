// Inputs and a driver for the patch benchmark (bench/patch.sh):
//   patch_bench gen FILE MB MATCHES   writes MB megabytes of text holding the
//                                     byte x exactly MATCHES times
//   patch_bench replace FILE          runs REPLACE_TEXTUALLY ~x~ ~y~ over the
//                                     file, parsed from TP2 text as a mod
//                                     writes it, and writes the result to
//                                     standard output
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/failure.h"
#include "core/parsing.h"
#include "installer/patch.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"
#include "support/tavik_run.h"

namespace {

int generate(const std::string& file, long megabytes, long matches) {
  const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789.\n";
  const auto size = static_cast<std::size_t>(megabytes) << 20;
  std::string out;
  out.reserve(size + line.size());
  while (out.size() < size)
    out += line;
  out.resize(size);
  for (char& c : out)
    if (c == 'x')
      c = 'X';
  const std::size_t step = size / static_cast<std::size_t>(matches);
  for (long i = 0; i < matches; ++i)
    out[static_cast<std::size_t>(i) * step] = 'x';
  tavik::testing::write_file(file, out);
  return 0;
}

tavik::tp::TpPatch replace_patch() {
  const std::string text = "BACKUP b AUTHOR a BEGIN ~c~ COPY a b REPLACE_TEXTUALLY ~x~ ~y~";
  tavik::dlexer::d_lexer lexer(text);
  tavik::parsing::context_guard guard("bench.tp2", &lexer);
  const auto file = tavik::dparser::parse_tp2_file(lexer);
  return std::get<tavik::tp::action::Copy>(file.components.at(0).actions.at(0).node).patches.at(0);
}

int replace(const std::string& file) {
  const tavik::tp::tp_services services;
  const tavik::tp::TpPatch p = replace_patch();
  std::string buffer = tavik::testing::read_file(file);
  tavik::tp::read_prepass(services, buffer, p);
  buffer = tavik::tp::apply_patch(services, std::move(buffer), p);
  std::fwrite(buffer.data(), 1, buffer.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen" && argc == 5)
    return generate(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (mode == "replace" && argc == 3)
    return replace(argv[2]);
  std::fprintf(stderr, "usage: patch_bench gen FILE MB MATCHES | replace FILE\n");
  return 2;
}
