// The IDS grammar: a file is a sequence of entries, each a number, a name
// and an optional parameter signature; line breaks carry no meaning.
//
//   file      : entry*
//   entry     : INTEGER words signature?
//   signature : LPAREN param* RPAREN
//   param     : typeword COLON words STAR? words COMMA?
//   typeword  : STRING | INTEGER          (an INTEGER reads as "O")
//   words     : STRING*                   (concatenated without blanks)
//
// The grammar is LL(1) with a greedy `words`, so the parser is written by
// hand over the token stream.
#pragma once

#include <vector>

#include "scripts/ids.h"
#include "scripts/idslexer.h"

namespace tavik::idsparser {

// Parses the whole token stream of `lexer`. Syntax errors and unknown
// parameter types are reported through the current parse context (PARSE)
// and throw.
std::vector<ids::IdsEntry> parse_ids(idslexer::Lexer& lexer);

}  // namespace tavik::idsparser
