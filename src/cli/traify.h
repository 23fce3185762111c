// The translation conversion tools: --traify X (with --traify# N) moves
// every literal string of a D or TP2 file into a new TRA file and puts @N
// in its place; --forceify X puts before every literal string the number of
// the DIALOG.TLK entry that holds it (!N ~text~). Both write the converted
// file to the one --dout name.
//
// The file is parsed to learn its strings, and each string is replaced
// where the lexer saw its tokens, so comments, other strings and text that
// merely looks the same are left alone. Strings inside the scripts that the
// D parser checks have no tokens of their own: those are replaced, as
// quoted texts, inside the script texts only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/sessions.h"
#include "lang/dlexer.h"
#include "lang/strings.h"
#include "resources/load.h"

namespace tavik::traify {

// One literal string as the parser created it, with the tokens it was
// written with: the male text, then its sound, the female text and its
// sound when they were written.
struct string_use {
  lang::string_pair pair;
  std::vector<dlexer::d_lexer::span> tokens;
};

struct collected_file {
  std::string text;                               // the whole file
  std::vector<lang::string_pair> strings;         // each once, in order of first collection
  std::vector<string_use> uses;                   // every string the parser created from tokens
  std::vector<dlexer::d_lexer::span> texts;       // quoted tokens that are not strings (scripts...)
  std::vector<lang::string_pair> script_strings;  // collected inside scripts, each once
};

// Parses `file` (a .D or .TP2 file, by its extension) with string
// collection on, and prints "[file] parsed". With `run`, the parse has the
// run's hooks (its scripts checked, and their strings collected too). Another extension prints
// "ERROR: don't know how to --TOOL files with extension [EXT]" and throws
// the extension; a syntax error throws after its report.
collected_file collect_strings(const std::string& file, const std::string& tool,
                               cli::run_sessions* run = nullptr);

// The converted text and the TRA file's text of --traify, from `first`.
struct traified {
  std::string text;
  std::string tra;
};
traified traify_text(const collected_file& f, std::int32_t first);

// The converted text of --forceify; prints a warning for each string that
// DIALOG.TLK does not hold.
std::string forceify_text(const load::game& g, const collected_file& f);

// The tools as the driver runs them. The TRA file is named after `dout`
// with its extension replaced by ".TRA" (a name without an extension
// fails before anything is written). The input is read whole before an
// output is opened, so `dout` may name the input itself.
void traify_file(const std::string& input, const std::string& dout, std::int32_t first,
                 cli::run_sessions* run = nullptr);
void forceify_file(const load::game& g, const std::string& input, const std::string& dout,
                   cli::run_sessions* run = nullptr);

}  // namespace tavik::traify
