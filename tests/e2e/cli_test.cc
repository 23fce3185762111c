// The command line end to end: option errors and exit codes, the usage and
// its paging, file-argument dispatch, the log and its timing report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Cli, HelpPrintsOnlyTheUsage) {
  temp_dir dir;
  const run_result r = run_tavik(dir.path(), {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.err, StartsWith("\t\tTavik (version 105: \"multi-compile\")\n\nusage: Tavik"));
  EXPECT_THAT(r.err, HasSubstr("  --game X\tset main game directory to X\n"));
  EXPECT_THAT(r.err, HasSubstr("  --help\tdisplay this list of options\n"));
}

}  // namespace
}  // namespace tavik::testing
