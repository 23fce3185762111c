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

#include <optional>
#include <string_view>

#include "scripts/bcs.h"
#include "scripts/bcslexer.h"

namespace tavik::bcsparser {

// Parses the whole token stream of `lexer` in the current parse context;
// syntax errors and bad object lists are reported through it and throw.
// A text that the plain reader takes whole is read by it, in a fraction of
// the time, and the lexer is left at its end.
bcs::Script parse_bcs(bcslexer::Lexer& lexer);

// The script of a text in the layout the game writes (any text the parser
// reads without a report and that holds no comment), read without the
// lexer's positions; nullopt for any other text, which only the parser
// reads (and reports on). Prints nothing.
std::optional<bcs::Script> read_plain_bcs(std::string_view text);

}  // namespace tavik::bcsparser
