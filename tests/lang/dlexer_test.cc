/*
 * Checks the lexer by feeding it small texts and comparing a flat string rendering of what comes
 * back. One helper renders the token stream, another the line, column and width after each token;
 * both turn a thrown error into text too, so good and bad input share the same table form. Two
 * parameterised suites run those tables. Separate tests cover the keyword table, positions in a
 * mixed text and very deep comment nesting. Positions are read from the current parse context, so
 * a guard naming the lexer has to be alive while tokens are read.
 */
#include "lang/dlexer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/failure.h"
#include "support/test_names.h"

namespace tavik::dlexer {
namespace {

// The tokens of `text` as "NAME(value)" joined by blanks, ending in EOF, or
// the lexer error message as "error:<message>".
std::string tokens_of(std::string_view text) {
  // The guard takes the lexer's address, so the lexer is declared first and is destroyed last.
  d_lexer lex(text);
  parsing::context_guard g("t", &lex);
  std::string out;
  ::testing::internal::CaptureStdout();
  try {
    for (;;) {
      const token t = lex.next();
      if (!out.empty())
        out += " ";
      out += token_name(t.kind);
      // Texts and numbers are rendered because they vary between tokens of one kind; other kinds
      // show their name alone, so ">=" is just "GTE".
      if (t.kind == token_kind::STRING || t.kind == token_kind::SOUND)
        out.append("(").append(t.text).append(")");
      else if (t.kind == token_kind::STRING_REF || t.kind == token_kind::TRANS_REF ||
               t.kind == token_kind::FORCED_STRING_REF)
        out.append("(").append(std::to_string(t.number)).append(")");
      // The test comes after the name is appended, so a successful result ends in "EOF", and empty
      // input gives exactly "EOF".
      if (t.kind == token_kind::END_OF_INPUT)
        break;
    }
  } catch (const parsing::Parse_error&) {
    // Tokens already in `out` are dropped here: a text that fails late yields the error alone. The
    // capture has to be ended on each way out, since gtest allows one stdout capture at a time and
    // the next case would abort.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const auto tab = printed.rfind('\t');
    // The report ends in a tab, the message and a newline. With 10 bytes printed and the last tab
    // at index 4, the message starts at 5 and has 10 - 4 - 2 = 4 bytes, which leaves out both the
    // tab and the newline.
    return "error:" + printed.substr(tab + 1, printed.size() - tab - 2);
  } catch (const Failure& f) {
    ::testing::internal::GetCapturedStdout();
    // A number that does not fit raises Failure rather than Parse_error, and its text comes from
    // the exception, not from stdout.
    return "failure:" + f.text();
  }
  ::testing::internal::GetCapturedStdout();
  return out;
}

// `text` and `tokens` are std::string so that a case can hold a NUL byte; such a case must pass
// its length explicitly, because construction from a plain literal stops at the first NUL.
struct lex_case {
  const char* label;
  std::string text;
  std::string tokens;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// lex_case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const lex_case& c, std::ostream* os) { *os << c.label; }

class LexerCases : public ::testing::TestWithParam<lex_case> {};

TEST_P(LexerCases, Tokens) {
  const lex_case& c = GetParam();
  EXPECT_EQ(tokens_of(c.text), c.tokens) << c.label << ": " << c.text;
}

// Several cases pin down where one token stops and the next begins. The longest match wins: "==="
// is "==" then "=", and "BEGINX" is one word, not BEGIN plus X. A word may start with a digit
// ("12abc"), but a reference ends at the first non-digit, so "#12a" is 12 and then the word "a". A
// minus sign is accepted after "#" and "!" but not after "@". Numbers must fit a signed 32-bit
// integer, and both limits are tried on each side.
const lex_case kCases[] = {
    {"word starting with digit", "12abc", "STRING(12abc) EOF"},
    {"string ref then word", "#12a", "STRING_REF(12) STRING(a) EOF"},
    {"negative string ref", "#-5", "STRING_REF(-5) EOF"},
    {"negative tra ref", "@-5", "error:invalid character [@]"},
    {"tra ref", "@17", "TRANS_REF(17) EOF"},
    {"forced ref", "!-3 !4", "FORCED_STRING_REF(-3) FORCED_STRING_REF(4) EOF"},
    {"slash between words", "a/b", "STRING(a) DIVIDE STRING(b) EOF"},
    {"word characters", "A.B-C#D_E", "STRING(A.B-C#D_E) EOF"},
    {"adjacent tilde strings", "~a~~b~", "STRING(a) STRING(b) EOF"},
    {"empty string", "~~", "STRING() EOF"},
    {"lone tilde", "~", "error:invalid character [~]"},
    {"double quotes", "\"a~b\"", "STRING(a~b) EOF"},
    {"percent", "%foo%", "error:invalid character [%]"},
    {"nested comment", "/* a /* b */ c */ x", "STRING(x) EOF"},
    {"unterminated comment", "/* a", "error:unterminated comment"},
    {"unterminated nested comment", "/* /* */", "error:unterminated comment"},
    {"line comment at end", "x // text", "STRING(x) EOF"},
    {"line comment then line", "x // t\r\ny", "STRING(x) STRING(y) EOF"},
    {"keywords are case-sensitive", "begin Begin BEGIN", "STRING(begin) STRING(Begin) BEGIN EOF"},
    {"CHAIN alias", "CHAIN CHAIN3", "CHAIN3 CHAIN3 EOF"},
    {"aliases", "EXTEND A_S_T A_T_T I_C_T I_S_I R_A_T R_B_B R_S_T R_T_T",
     "EXTEND_BOTTOM ADD_STATE_TRIGGER ADD_TRANS_TRIGGER INTERJECT_COPY_TRANS IF_SIZE_IS "
     "REPLACE_ACTION_TEXT REPLACE_BCS_BLOCK REPLACE_STATE_TRIGGER REPLACE_TRIGGER_TEXT EOF"},
    {"symbols", "( ) + - * / = == > >= < <=",
     "LPAREN RPAREN PLUS MINUS TIMES DIVIDE EQUALS EQUALSEQUALS GT GTE LT LTE EOF"},
    {"triple equals", "===", "EQUALSEQUALS EQUALS EOF"},
    {"sound", "~t~ [SND01]", "STRING(t) SOUND(SND01) EOF"},
    {"unterminated sound", "[abc", "error:invalid character [[]"},
    {"multi-line string", "~a\nb~", "STRING(a\nb) EOF"},
    {"word cannot start with underscore", "_a", "error:invalid character [_]"},
    {"NUL byte", std::string("a\0b", 3), std::string("error:invalid character [\0]", 27)},
    {"hash alone", "# 1", "error:invalid character [#]"},
    {"number too large", "#99999999999", "failure:Failure(\"number out of range: 99999999999\")"},
    {"negative number too large", "!-2147483649",
     "failure:Failure(\"number out of range: -2147483649\")"},
    {"positive number one too large", "@2147483648",
     "failure:Failure(\"number out of range: 2147483648\")"},
    {"largest number", "#2147483647 #-2147483648",
     "STRING_REF(2147483647) STRING_REF(-2147483648) EOF"},
    {"keyword prefix is a word", "BEGINX SAYS", "STRING(BEGINX) STRING(SAYS) EOF"},
    {"every blank", " \t\r\f\n", "EOF"},
    {"empty", "", "EOF"},
};

INSTANTIATE_TEST_SUITE_P(All, LexerCases, ::testing::ValuesIn(kCases),
                         tavik::testing::label_name());

// A word that is not in the table comes back as STRING, not as an error. "EQUALS" and "EOF" are
// names of tokens, but spelling them out in a text must not produce those tokens.
TEST(LexerTest, KeywordTableTakesExactWords) {
  EXPECT_EQ(keyword_token("WRITE_SHORT"), token_kind::WRITE_SHORT);
  EXPECT_EQ(keyword_token("EQUALS"), token_kind::STRING);
  EXPECT_EQ(keyword_token("EOF"), token_kind::STRING);
}

// Every word of the keyword table, written out here rather than taken from
// the lexer's own token list: each lexes as the token of that name, its
// lower-case spelling is a STRING, and nothing else is a keyword.
TEST(LexerTest, EveryKeywordWordAndAlias) {
  const std::string words =
      "ACTION_IF ADD_KIT ADD_MUSIC ADD_STATE_TRIGGER ADD_TRANS_TRIGGER ALLOW_MISSING AND OR NOT "
      "ELSE APPEND APPENDI APPEND_COL ASK_EVERY_COMPONENT AT_EXIT AT_INTERACTIVE_EXIT "
      "AT_INTERACTIVE_UNINSTALL AT_UNINSTALL AUTHOR AUTO_TRA BACKUP BEGIN CHAIN2 CHAIN3 COMPILE "
      "COPY COPY_EXISTING COPY_EXISTING_REGEXP COPY_RANDOM COPY_TRANS DELETE_BYTES DO END EXIT "
      "EXTEND_BOTTOM EXTEND_BOTTOM_REGEXP EXTEND_TOP EXTEND_TOP_REGEXP EXTERN FAIL FILE_CONTAINS "
      "FILE_EXISTS FILE_EXISTS_IN_GAME FILE_SIZE FLAGS FORBID_FILE GOTO IF IF_EVAL IF_SIZE_IS "
      "INSERT_BYTES INTERJECT INTERJECT_COPY_TRANS JOURNAL LANGUAGE MENU_STYLE MKDIR PRINT "
      "RANDOM_SEED READ_BYTE READ_LONG READ_SHORT REPLACE REPLACE_ACTION_TEXT REPLACE_BCS_BLOCK "
      "REPLACE_SAY REPLACE_STATE_TRIGGER REPLACE_TEXTUALLY REPLACE_TRIGGER_TEXT REPLY "
      "REQUIRE_FILE SAY SET_WEIGHT STRING_SET THEN UNINSTALL UNLESS USING WEIGHT WRITE_ASCII "
      "WRITE_BYTE WRITE_LONG WRITE_SHORT";
  const std::string aliases = "CHAIN EXTEND A_S_T A_T_T I_C_T I_S_I R_A_T R_B_B R_S_T R_T_T";
  std::vector<std::string> table_words;
  std::string expected_words;
  std::string expected_lower;
  std::string lower_text;
  // The list has single blanks and none at the end. For the last word find() returns npos, which
  // min() clamps to the size; `i` then becomes size + 1 and the loop stops. A double blank would
  // add an empty word and break the comparisons below.
  for (std::size_t i = 0; i < words.size();) {
    const std::size_t end = std::min(words.find(' ', i), words.size());
    const std::string w = words.substr(i, end - i);
    std::string lower;
    for (const char ch : w)
      lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    // Each piece carries its own trailing blank, so "EOF" can be appended directly when comparing.
    expected_words += w + " ";
    expected_lower += "STRING(" + lower + ") ";
    lower_text += lower + " ";
    table_words.push_back(w);
    i = end + 1;
  }
  // Aliases go into the table list but not into the expected tokens, because their token name
  // differs from their spelling: "CHAIN" lexes as CHAIN3.
  for (std::size_t i = 0; i < aliases.size();) {
    const std::size_t end = std::min(aliases.find(' ', i), aliases.size());
    table_words.push_back(aliases.substr(i, end - i));
    i = end + 1;
  }
  // The table holds these words and nothing else.
  std::sort(table_words.begin(), table_words.end());
  // The vectors must match element by element, so keyword_words() has to return byte order without
  // duplicates. Underscore sorts after the capitals, which puts "A_S_T" behind "AUTO_TRA".
  const std::vector<std::string_view> words_of_table = keyword_words();
  EXPECT_EQ(std::vector<std::string>(words_of_table.begin(), words_of_table.end()), table_words);
  EXPECT_EQ(tokens_of(words), expected_words + "EOF");
  EXPECT_EQ(tokens_of(lower_text), expected_lower + "EOF");
  // The ten aliases; the symbol tokens' names and EOF are not words.
  EXPECT_EQ(tokens_of(aliases),
            "CHAIN3 EXTEND_BOTTOM ADD_STATE_TRIGGER ADD_TRANS_TRIGGER INTERJECT_COPY_TRANS "
            "IF_SIZE_IS REPLACE_ACTION_TEXT REPLACE_BCS_BLOCK REPLACE_STATE_TRIGGER "
            "REPLACE_TRIGGER_TEXT EOF");
  EXPECT_EQ(tokens_of("LPAREN RPAREN EQUALS EQUALSEQUALS GT GTE LT LTE PLUS MINUS TIMES DIVIDE "
                      "EOF STRING SOUND a_s_t Chain"),
            "STRING(LPAREN) STRING(RPAREN) STRING(EQUALS) STRING(EQUALSEQUALS) STRING(GT) "
            "STRING(GTE) STRING(LT) STRING(LTE) STRING(PLUS) STRING(MINUS) STRING(TIMES) "
            "STRING(DIVIDE) STRING(EOF) STRING(STRING) STRING(SOUND) STRING(a_s_t) STRING(Chain) "
            "EOF");
}

// Line and column after each token of a small text.
TEST(LexerTest, PositionsAcrossLinesTabsAndComments) {
  const std::string text = "ab\t~x\nyz~ /* c\n d */ #5\n// q\n  w";
  d_lexer lex(text);
  parsing::context_guard g("t", &lex);
  // This is a reference, so the loop sees the position move with each next(); a copy would stay at
  // the start.
  auto& c = parsing::current_parse_context();
  std::vector<std::string> seen;
  for (token t = lex.next(); t.kind != token_kind::END_OF_INPUT; t = lex.next())
    seen.push_back(std::to_string(c.line) + ":" + std::to_string(c.column) + "/" +
                   std::to_string(c.width));
  // "ab" 0->2; tab to 8; "~x\nyz~": line 2, column 1+3; "#5" after " d */ ".
  EXPECT_EQ(seen, (std::vector<std::string>{"1:2/2", "2:4/3", "3:9/2", "5:4/1"}));
}

// The position after each token ("line:column/width"), then at the end, or
// the position a lexer error reports.
std::string positions_of(std::string_view text) {
  d_lexer lex(text);
  parsing::context_guard g("t", &lex);
  const auto at = [] {
    const auto& c = parsing::current_parse_context();
    return std::to_string(c.line) + ":" + std::to_string(c.column) + "/" + std::to_string(c.width);
  };
  std::string out;
  ::testing::internal::CaptureStdout();
  try {
    for (token t = lex.next(); t.kind != token_kind::END_OF_INPUT; t = lex.next())
      out += at() + " ";
  } catch (const parsing::Parse_error&) {
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The reported range runs from column minus width to column minus one. For "  \n\t$" the
    // newline leaves column 1 and width 0 and the tab moves to column 8, hence "8-7".
    const auto from = printed.find(" at line ");
    return out + "error" + printed.substr(from, printed.find('\n', from) - from);
  }
  ::testing::internal::GetCapturedStdout();
  // The end position includes whatever was skipped after the last token: "g // to the end" has its
  // token at column 1 but ends at column 15.
  return out + "EOF " + at();
}

// Columns count from 0 on the first line and from 1 after a newline, which also sets the width to
// 0. Between tokens a tab goes to the next multiple of 8 and keeps the width; inside a comment or
// text it counts as one column. In "BlankRun", c ends at 8, the two tabs lead to 16 and 24, and d
// ends at 25. A quoted text adds to the width before it: in "Texts" the blank leaves 1 and "[snd]"
// adds 5, giving 6.
struct position_case {
  const char* label;
  std::string text;
  std::string positions;
};

void PrintTo(const position_case& c, std::ostream* os) { *os << c.label; }

// Runs of blanks, comments and texts move the position as if each byte had
// been a token of its own; error reports show where the lexer stopped.
const position_case kPositionCases[] = {
    {"BlankRun", "a  b\r\f c\t\td", "1:1/1 1:4/1 1:8/1 1:25/1 EOF 1:25/1"},
    {"TabsKeepWidth", " \t \t x", "1:18/1 EOF 1:18/1"},
    {"NewlinesAndTab", "x\n\n  \t y", "1:1/1 3:10/1 EOF 3:10/1"},
    {"BlockComments", "/* one */ a /* two\nlines */ b", "1:11/1 2:11/1 EOF 2:11/1"},
    {"TabInComment", "/* a\tb */ c", "1:11/1 EOF 1:11/1"},
    {"NestedComment", "/* /* nested */ still */ d", "1:26/1 EOF 1:26/1"},
    {"CommentEndsLine", "/*\n*/e", "2:4/1 EOF 2:4/1"},
    {"LineComment", "// line\n  f", "2:4/1 EOF 2:4/1"},
    {"LineCommentAtEnd", "g // to the end", "1:1/1 EOF 1:15/1"},
    {"MultilineText", "~multi\nline\ntext~ h", "3:6/5 3:8/1 EOF 3:8/1"},
    {"Texts", "~one line~ [snd] \"dq\" i", "1:10/10 1:16/6 1:21/5 1:23/1 EOF 1:23/1"},
    {"TabInText", "\t~a\tb~", "1:13/5 EOF 1:13/5"},
    {"Symbols", "#12 @3 !-4 ( ) = == > >= < <= + - * /",
     "1:3/3 1:6/2 1:10/3 1:12/1 1:14/1 1:16/1 1:19/2 1:21/1 1:24/2 1:26/1 1:29/2 1:31/1 1:33/1 "
     "1:35/1 1:37/1 EOF 1:37/1"},
    {"UnterminatedComment", "x /* open", "1:1/1 error at line 1 column 8-8"},
    {"UnterminatedCommentOnLaterLine", "x\n/* a\n\tbc", "1:1/1 error at line 3 column 3-3"},
    {"UnterminatedAfterNewline", "~a\nb~ /* /* */ \n", "2:3/2 error at line 3 column 1-0"},
    {"UnterminatedText", "x ~open", "1:1/1 error at line 1 column 1-1"},
    {"InvalidCharacter", "  \n\t$", "error at line 2 column 8-7"},
};

class LexerPositions : public ::testing::TestWithParam<position_case> {};

TEST_P(LexerPositions, AfterEachToken) {
  EXPECT_EQ(positions_of(GetParam().text), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(All, LexerPositions, ::testing::ValuesIn(kPositionCases),
                         tavik::testing::label_name());

TEST(LexerTest, DeeplyNestedCommentsDoNotRecurse) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "/*";
  for (int i = 0; i < 200000; ++i)
    text += "*/";
  text += "x";
  EXPECT_EQ(tokens_of(text), "STRING(x) EOF");
}

}  // namespace
}  // namespace tavik::dlexer
