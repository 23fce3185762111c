// Inputs and a driver for the parser benchmark (bench/parse.sh):
//   parse_bench gen-d FILE MB     writes a D file of at least MB megabytes
//   parse_bench gen-tp2 FILE MB   writes a TP2 file of at least MB megabytes
//   parse_bench parse-tp2 FILE    parses a TP2 file (the driver has no TP2
//                                 step of its own yet)
//   parse_bench parse-d FILE      parses a D file of any size (the driver's
//                                 file reader refuses files above 16 MB)
//   parse_bench lex-d FILE        only lexes it: the lexer's share of parse-d
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/services.h"
#include "core/arch.h"
#include "core/log.h"
#include "lang/dlexer.h"
#include "lang/dparser.h"

namespace {

using tavik::util::format;

std::string d_block(int n) {
  std::string out = format("// dialogue %d\nBEGIN ~DLG%d~\n", n, n);
  for (int s = 0; s < 20; ++s) {
    out += format(
        "IF WEIGHT #%d ~Global(\"talk%d\",\"GLOBAL\",%d)~ THEN BEGIN state%d\n"
        "  SAY ~This is line %d of dialogue %d, spoken with some words to read.~ [SND%d]\n"
        "  IF ~~ THEN REPLY ~Tell me more about it.~ DO ~SetGlobal(\"talk%d\",\"GLOBAL\",%d)~ "
        "GOTO state%d\n"
        "  IF ~PartyHasItem(\"MISC%02d\")~ THEN REPLY @%d JOURNAL #%d EXTERN ~OTHER%d~ 3\n"
        "  IF ~~ THEN REPLY #%d EXIT\n"
        "END\n",
        s, n, s, s, s, n, s, n, s + 1, (s + 1) % 20, s % 90, n * 100 + s, n + s, n % 7, 1000 + s);
  }
  out += format(
      "/* a chain between two speakers */\nCHAIN IF ~True()~ THEN DLG%d chain%d\n"
      "  ~First line of the chain.~ == ~OTHER%d~ ~Second line.~ = ~Third line.~\n"
      "EXIT\n",
      n, n, n % 7);
  out +=
      format("APPEND ~DLG%d~ IF ~~ extra SAY ~Appended.~ = ~Continued.~ IF ~~ EXIT END END\n", n);
  return out;
}

std::string tp2_component(int n) {
  std::string out = format("BEGIN ~Component %d~\n", n);
  for (int c = 0; c < 5; ++c) {
    out += format(
        "COPY_EXISTING ~ITEM%d_%d.ITM~ ~override~\n"
        "  SAY 0x54 ~Identified name %d~ WRITE_LONG 0x34 (~%%price%%~ + %d) * 2\n"
        "  WRITE_SHORT 0x42 %d READ_BYTE 0x18 ~flags~ REPLACE ~old text~ @%d\n"
        "  IF_EVAL ~%%flags%%~ > 3 AND %d = 1 OR %d\n",
        n, c, n, c, c * 3, n, c, n);
  }
  out += format(
      "APPEND_COL ~table.2da~ ~$ $ %d~\nCOMPILE ~mod/d/file%d.d~ USING ~mod/tra/file%d.tra~\n"
      "ACTION_IF FILE_EXISTS ~mod/x%d~ OR FILE_EXISTS_IN_GAME ~y.itm~ AND NOT FILE_SIZE f %d "
      "THEN BEGIN PRINT ~yes~ END ELSE BEGIN MKDIR ~dir%d~ END\n",
      n, n, n, n, n, n);
  return out;
}

// The whole file, read at its size in one call (and on to its end, should
// it have grown meanwhile).
std::string read_whole(const char* file) {
  std::string text;
  if (std::FILE* f = std::fopen(file, "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long size = std::ftell(f);
      std::rewind(f);
      if (size > 0)
        text.resize(static_cast<std::size_t>(size));
      text.resize(std::fread(text.data(), 1, text.size(), f));
    }
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

int generate(const char* file, long megabytes, std::string (*piece)(int), const char* head) {
  std::FILE* f = std::fopen(file, "wb");
  if (!f)
    return 1;
  const long target = megabytes * 1024 * 1024;
  long written = std::fputs(head, f) >= 0 ? static_cast<long>(std::string(head).size()) : 0;
  for (int n = 0; written < target; ++n) {
    const std::string block = piece(n);
    std::fwrite(block.data(), 1, block.size(), f);
    written += static_cast<long>(block.size());
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  tavik::arch::tune_allocator();  // as the binary does
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "gen-d" && argc == 4)
    return generate(argv[2], std::atol(argv[3]), d_block, "");
  if (mode == "gen-tp2" && argc == 4)
    return generate(argv[2], std::atol(argv[3]), tp2_component,
                    "BACKUP ~mod/backup~ AUTHOR ~someone~\nLANGUAGE ~English~ english\n");
  if (mode == "parse-tp2" && argc == 3) {
    const tavik::tp::TpFile f = tavik::cli::parse_tp2(argv[2]);
    std::printf("%zu components\n", f.components.size());
    return 0;
  }
  if (mode == "lex-d" && argc == 3) {
    const std::string text = read_whole(argv[2]);
    std::size_t n = 0;
    tavik::cli::parse_string<tavik::dlexer::d_lexer>(
        argv[2], text, "parsing .d files", [&n](tavik::dlexer::d_lexer& lexer) {
          while (lexer.next().kind != tavik::dlexer::token_kind::END_OF_INPUT)
            ++n;
          return 0;
        });
    std::printf("%zu tokens\n", n);
    return 0;
  }
  if (mode == "parse-d" && argc == 3) {
    const std::string text = read_whole(argv[2]);
    const auto actions = tavik::cli::parse_string<tavik::dlexer::d_lexer>(
        argv[2], text, "parsing .d files",
        [](tavik::dlexer::d_lexer& lexer) { return tavik::dparser::parse_d_file(lexer); });
    std::printf("%zu actions\n", actions.size());
    return 0;
  }
  std::fprintf(stderr, "usage: parse_bench gen-d|gen-tp2 FILE MB | parse-tp2|parse-d FILE\n");
  return 2;
}
