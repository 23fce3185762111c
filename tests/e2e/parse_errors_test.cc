// Syntax and lexical errors in D and TRA files given on the command line:
// the common report with file, line and column range, the driver's report
// of the failed parse, and the end of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ParseErrors, SyntaxErrorInDFile) {
  temp_dir dir;
  // The tab moves GOTO to column 8, so its four letters end at column 11.
  dir.write("bad.d", "BEGIN foo\nIF ~~ THEN BEGIN 0 SAY ~x~\n\tGOTO 1\nEND\n");
  const run_result r = run_tavik(dir.path(), {"--nogame", "bad.d"});
  EXPECT_EQ(r.exit_code, 1);
  // Matches the end of the output, so nothing may follow the last line. The position appears
  // twice: once for the syntax error and once for the exception that ends the parse.
  EXPECT_THAT(r.out, EndsWith("\n[bad.d] PARSE ERROR at line 3 column 8-11\nNear Text: GOTO\n"
                              "\tsyntax error\n"
                              "\n[bad.d]  ERROR at line 3 column 8-11\nNear Text: GOTO\n"
                              "\tParsing.Parse_error\n"
                              "ERROR: parsing [bad.d]: Parsing.Parse_error\n"
                              "\nERROR: Parsing.Parse_error\n"));
}

TEST(ParseErrors, LexerErrorInTraFileStopsTheRun) {
  temp_dir dir;
  dir.write("a.tra", "@1 = ~one~\n@2 = ~two\n");
  dir.write("b.d", "BEGIN b\n");
  const run_result r = run_tavik(dir.path(), {"--nogame", "a.tra", "b.d"});
  EXPECT_EQ(r.exit_code, 1);
  // The unclosed tilde is an invalid character; the column range is the
  // token before it (the blank after "=").
  EXPECT_THAT(r.out, HasSubstr("\n[a.tra] LEXER ERROR at line 2 column 5-5\nNear Text: ~\n"
                               "\tinvalid character [~]\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [a.tra]: Parsing.Parse_error\n"));
  // `b.d` is well formed, so its missing report shows that the run stopped at the bad file instead
  // of going on to the next.
  EXPECT_THAT(r.out, Not(HasSubstr("[b.d] parsed")));
}

TEST(ParseErrors, UnterminatedCommentAtEndOfFile) {
  temp_dir dir;
  dir.write("c.d", "BEGIN c /* open\n /* nested */\n");
  const run_result r = run_tavik(dir.path(), {"--nogame", "c.d"});
  EXPECT_THAT(r.out, HasSubstr("\n[c.d] LEXER ERROR at line 3 column 1-0\nNear Text: \n"
                               "\tunterminated comment\n"));
}

TEST(ParseErrors, NumberTooLargeIsReportedAtItsPosition) {
  temp_dir dir;
  // On this first line columns count from 0: five characters precede the `#`, and the 12
  // characters of the token fill columns 5 to 16.
  dir.write("n.tra", "@1 = #99999999999\n");
  const run_result r = run_tavik(dir.path(), {"--nogame", "n.tra"});
  EXPECT_THAT(r.out, HasSubstr("\n[n.tra]  ERROR at line 1 column 5-16\nNear Text: #99999999999\n"
                               "\tFailure(\"number out of range: 99999999999\")\n"
                               "ERROR: parsing [n.tra]: Failure(\"number out of range: "
                               "99999999999\")\n"));
}

TEST(ParseFiles, TranslationsAndDFilesAreParsed) {
  temp_dir dir;
  // The second entry has two texts and a bracketed part but counts as one translation string,
  // hence the 2 below.
  dir.write("a.tra", "@1 = ~Hello~\n@2 = ~a~ [S] ~b~\n");
  dir.write("empty.tra", "");
  dir.write("x.d", "BEGIN x IF ~~ s SAY @1 IF ~~ EXIT END\n");
  const run_result r = run_tavik(dir.path(), {"--nogame", "empty.tra", "a.tra", "x.d"});
  EXPECT_THAT(r.out,
              HasSubstr("[a.tra] parsed\n[a.tra] has 2 translation strings\n[x.d] parsed\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("empty.tra")));
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR")));
}

}  // namespace
}  // namespace tavik::testing

namespace tavik::testing {
namespace {

TEST(ParseErrors, SyntaxErrorInTp2FileEndsTheRunWithAPrompt) {
  temp_dir dir;
  dir.write("mymod/mymod.tp2",
            "BACKUP ~mymod/backup~\nAUTHOR ~me~\nBEGIN ~one~\nCOPY ~a.itm~ ~override~\n"
            "  WRITE_LONG 0x10\n  GOTO 3\n");
  dir.write("empty.tp2", "");
  // The line break on standard input answers the ENTER prompt that ends this failed run.
  const run_result r =
      run_tavik(dir.path(), {"--nogame", "empty.tp2", "mymod/mymod.tp2"}, with_stdin("\n"));
  EXPECT_EQ(r.exit_code, 1);
  // The new folder holds no log yet; that is a warning, and the run goes on to parse the TP2 file.
  EXPECT_THAT(r.out, ::testing::HasSubstr(
                         "WARNING: parsing log [Tavik.log]: Sys_error(\"Tavik.log: No such file"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\n[mymod/mymod.tp2] PARSE ERROR at line 6 column 3-6\n"
                                          "Near Text: GOTO\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("ERROR: parsing [mymod/mymod.tp2]: Parsing.Parse_error\n"
                                          "ERROR: problem parsing TP file [mymod/mymod.tp2]: "
                                          "Parsing.Parse_error\n\nERROR: Parsing.Parse_error\n"
                                          "\nPress ENTER to exit.\n"));
  EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("empty.tp2")));
}

}  // namespace
}  // namespace tavik::testing
