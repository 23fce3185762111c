// The BCS grammar, read into the script model:
//
//   script    : SC block* SC | (nothing)
//   block     : CR CO trigger* CO RS response* RS CR
//   trigger   : TR INT(id) INT(int1) [INT(flags) INT(int2) INT(int3) STR STR] object TR
//   response  : RE INT(weight) action* RE
//   action    : AC INT(id) object object object INT INT INT INT [INT] [STR] [STR] AC
//   object    : OB INT* [rectangle] STR INT* OB
//   rectangle : [ INT . INT . INT . INT ]
//
// Every choice is decided by the next token, so the parser is a hand-written
// recursive descent over the token stream.
#pragma once

#include <string_view>

#include "scripts/bcs.h"
#include "scripts/bcslexer.h"

namespace tavik::bcsparser {

// Parses the whole token stream of `lexer` in the current parse context;
// syntax errors and bad object lists are reported through it and throw.
bcs::Script parse_bcs(bcslexer::Lexer& lexer);

}  // namespace tavik::bcsparser
