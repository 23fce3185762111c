// Parse contexts: a lexer that goes away before a late report is forgotten.
#include "core/parsing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace tavik::parsing {
namespace {

struct fixed_lexer : lexer_state {
  std::string token = "NEAR";
  std::string_view current_token() const override { return token; }
};

TEST(ParseContext, ReportAfterTheLexerIsGoneShowsNoNearText) {
  context_guard session("f.x", nullptr);
  {
    fixed_lexer lexer;
    lex_update(lexer);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(report_parse_error("", "late"), Parse_error);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n[f.x]  ERROR at line 1 column 0-3\nNear Text: \n\tlate\n");
}

}  // namespace
}  // namespace tavik::parsing
