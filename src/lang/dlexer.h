// The lexer shared by the D, TRA and TP2 languages and the install log: a
// hand-written longest-match scanner. It reports positions and errors
// through the current parse context (core/parsing.h), which the caller
// pushes before the first token.
//
// Tokens are keywords (an exact, upper-case word of the keyword table),
// symbols, quoted texts (~...~, "..." and [...] sounds, which may span
// lines), bare words (STRING) and the references #N, !N and @N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/parsing.h"
#include "lang/dparser_tokens.h"

namespace tavik::dlexer {

// TAVIK_D_TOKENS(X) (lang/dparser_tokens.h) lists the value-less tokens in
// the grammar's order; the build takes it from dparser.y, so the list is
// written once. Keywords are spelled as their own names.

// clang-format off
enum class token_kind : std::uint8_t {
#define TAVIK_D_TOKEN_ENUM(name) name,
  TAVIK_D_TOKENS(TAVIK_D_TOKEN_ENUM)
#undef TAVIK_D_TOKEN_ENUM
  END_OF_INPUT,
  // Tokens with a value.
  STRING,             // text: a quoted text without its quotes, or a bare word
  SOUND,              // text between [ and ]
  STRING_REF,         // number: #N
  TRANS_REF,          // number: @N
  FORCED_STRING_REF,  // number: !N
};
// clang-format on

// The token's name as written in the grammar ("ACTION_IF", "STRING", "EOF").
std::string_view token_name(token_kind kind);

// The keyword table: the token of an exact word, or STRING when the word is
// not a keyword. Case-sensitive.
token_kind keyword_token(std::string_view word);
// Every word of the table (keywords and their aliases), sorted.
std::vector<std::string_view> keyword_words();

struct token {
  token_kind kind = token_kind::END_OF_INPUT;
  std::string text;         // STRING and SOUND
  std::int32_t number = 0;  // STRING_REF, TRANS_REF, FORCED_STRING_REF
};

// Scans `input`, which must outlive the lexer. Every call of next() updates
// the current parse context; errors go through parsing::lexer_error (and
// throw parsing::Parse_error). A reference whose number does not fit in 32
// bits throws Failure.
class d_lexer final : public parsing::lexer_state {
 public:
  explicit d_lexer(std::string_view input) : input_(input) {}

  token next();
  // The text of the token (or character) matched last.
  std::string_view current_token() const override { return input_.substr(start_, length_); }

  // Where a token lies in the input: the bytes [start, start + length),
  // delimiters included.
  struct span {
    token_kind kind;
    std::size_t start;
    std::size_t length;
  };
  // From now on every token next() returns is also appended to `*out`
  // (nullptr: no more). The translation tools learn from it where the
  // strings the parser saw stand in the file.
  void record_tokens(std::vector<span>* out) { record_ = out; }

 private:
  void scan(token& out);           // the next token into `out`, which is fresh
  void match(std::size_t length);  // the token is input_[pos_, pos_ + length); advances pos_
  // The current parse context, looked up once per token: the stack may grow
  // (and move) between tokens, when the parser checks an embedded script.
  parsing::parse_context& context();
  void advance(std::size_t length);  // match, then a token of that width on one line
  void newline();
  void blanks();
  void word(token& out);
  void block_comment();
  void line_comment();
  bool quoted(char close, token_kind kind, token& out);
  bool reference(token_kind kind, bool allow_minus, token& out);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::vector<span>* record_ = nullptr;
  parsing::parse_context* context_ = nullptr;  // valid during one call of next()
};

}  // namespace tavik::dlexer
