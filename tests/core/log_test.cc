// The three output operations and the log they write to.
#include "core/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_output.h"
#include "support/tavik_run.h"

namespace tavik::util {
namespace {

using testing_support = tavik::testing::temp_dir;
using tavik::testing::captured_stdout;

// Which channel each output operation uses, without and with a log.
TEST(Output, OperationsFollowTheLog) {
  testing_support dir;
  {
    captured_stdout capture;
    log_only("only %d\n", 1);
    log_or_print("or %s\n", "print");
    log_and_print("and %c\n", 'x');
    EXPECT_EQ(capture.take(), "or print\nand x\n");
  }
  const std::string log = dir.file("t.log");
  captured_stdout capture;
  set_log_file(log, {"prog", "a b"});
  log_only("only\n");
  log_or_print("or\n");
  log_and_print("and\n");
  close_log();
  EXPECT_EQ(capture.take(), "and\n");
  EXPECT_EQ(tavik::testing::read_file(log), "Tavik v 105 Log\n\n prog a b\nonly\nor\nand\n");
  EXPECT_EQ(log_channel(), nullptr);
}

}  // namespace
}  // namespace tavik::util
