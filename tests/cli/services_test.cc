/*
 * Runs the command-line parsing steps on tiny files in a temporary directory and checks both the
 * results and the exact text printed. Standard output is captured before the calls under test,
 * because their messages are part of what is expected. The failing cases also check the state left
 * behind, such as the parse context depth and the session's queue. A test that needs a session
 * builds its own from a fresh game, so no queued action or translation passes between tests.
 */
#include "cli/services.h"

#include <gtest/gtest.h>

#include "support/tavik_run.h"
#include "support/tree_dump.h"

namespace tavik::cli {
namespace {

TEST(ServicesTest, ParseTp2ReportsErrorsWithTheirPosition) {
  testing::temp_dir dir;
  const std::string file = dir.file("m.tp2");
  testing::write_file(file, "BACKUP ~b~ AUTHOR ~a~\nBEGIN ~c~\n  COPY x\n  BEGIN ~d~\n");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(parse_tp2(file), parsing::Parse_error);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n[" + file +
                     "] PARSE ERROR at line 4 column 3-7\nNear Text: BEGIN\n"
                     "\tsyntax error\n"
                     "\n[" +
                     file +
                     "]  ERROR at line 4 column 3-7\nNear Text: BEGIN\n"
                     "\tParsing.Parse_error\nERROR: parsing [" +
                     file + "]: Parsing.Parse_error\n");
  // The depth must return to 0 even when the parse ends in an exception.
  EXPECT_EQ(parsing::parse_context_depth(), 0u);
}

TEST(ServicesTest, ParseTp2ReturnsTheTree) {
  testing::temp_dir dir;
  const std::string file = dir.file("m.tp2");
  testing::write_file(file, "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~ MKDIR x");
  ::testing::internal::CaptureStdout();
  const tp::TpFile f = parse_tp2(file);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[" + file + "] parsed\n");
  EXPECT_EQ(testing::dump(f), "tp2{b;a;[];[];[];[comp(~c~,[mkdir{[x]}])]}");
}

TEST(ServicesTest, QueueDHandsActionsOnAndResetsOnFailure) {
  testing::temp_dir dir;
  testing::write_file(dir.file("a.d"), "BEGIN a");
  testing::write_file(dir.file("b.d"), "BEGIN");
  load::game game;
  run_sessions s(game);
  ::testing::internal::CaptureStdout();
  queue_d(s, dir.file("a.d"));
  // Dumped before the failing call, which empties the queue.
  const std::string queued = testing::dump(s.compile.queued);
  EXPECT_THROW(queue_d(s, dir.file("b.d")), parsing::Parse_error);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(queued, "begin{A;0;[]}");
  // The failure reset the session: nothing of a.d is left to compile.
  EXPECT_TRUE(s.compile.queued.empty());
}

TEST(ServicesTest, LoadTraAddsEntriesAndSkipsEmptyFiles) {
  testing::temp_dir dir;
  testing::write_file(dir.file("a.tra"), "@1 = ~x~ @1 = ~y~");
  testing::write_file(dir.file("e.tra"), "");
  load::game game;
  run_sessions s(game);
  ::testing::internal::CaptureStdout();
  // An empty file returns 0 and prints nothing, so only a.tra appears in the expected output.
  EXPECT_EQ(load_tra(s, dir.file("e.tra")), 0);
  // Counts the entries read: @1 bound twice gives 2, although the table ends up with one.
  EXPECT_EQ(load_tra(s, dir.file("a.tra")), 2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Added in file order: the later binding of @1 is the one in the table.
  const tra::translation_table& top = tra::top_table(s.strings);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top.at(1), (dlg::tlk_string{dlg::local_string{{"y", "", "y", ""}}}));
  EXPECT_EQ(out, "[" + dir.file("a.tra") + "] parsed\n[" + dir.file("a.tra") +
                     "] has 2 translation strings\n");
}

TEST(ServicesTest, UnreadableFileFailsWithoutParseReports) {
  ::testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(parse_tp2("/nonexistent/x.tp2"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // This text covers both position reports, since "PARSE ERROR at line" contains it too.
  EXPECT_EQ(out.find("ERROR at line"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR: parsing"), std::string::npos) << out;
}

}  // namespace
}  // namespace tavik::cli
