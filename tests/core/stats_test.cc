// The timing tree: nesting, accumulation, failure semantics and the report layout.
#include "core/stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavik::stats {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The buffer and its size belong to the memory stream and are final once fclose() has run, so the
// string is copied out between that call and free().
std::string report() {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  stats_print(f, "\n\t\tTavik Timings\n");
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// Burns processor time instead of sleeping, because a sleep barely advances the process CPU clock.
// The nanosecond difference may be negative across a second boundary and the sum still holds: from
// 1.9 s to 2.1 s gives 1 + (-0.8) = 0.2.
void spin(double seconds) {
  timespec start{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    if ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9 >= seconds)
      return;
  }
}

class Stats : public ::testing::Test {
 protected:
  // The tree and the clock switch are global to the process: a test that leaves a failed step open
  // would otherwise nest the next test's steps under it.
  void SetUp() override {
    stats_reset();
    set_clock_reading(true);
  }
};

TEST_F(Stats, NestedLabelsAreSeparateNodesAndSortByTime) {
  stats_time("parsing .d files", [] { stats_time("loading files", [] { spin(0.002); }); });
  // 30 ms here against 2 ms above keeps the order of the two top nodes stable on a noisy machine.
  stats_time("loading files", [] { spin(0.03); });
  const int answer = stats_time("loading files", [] { return 42; });  // accumulates, returns
  EXPECT_EQ(answer, 42);
  // "%-30s" of the indented name, ten blanks, "%6.3f s".
  const auto line = [](const std::string& name, const std::string& seconds) {
    // TOTAL gets 30 - 5 + 10 + 1 = 36 blanks: 25 of padding, the ten fixed ones and one from
    // %6.3f, since 0.032 fills five of its six columns.
    return name + std::string(30 - name.size() + 10 + 1, ' ') + seconds + " s\n";
  };
  EXPECT_THAT(report(), MatchesRegex("\n\t\tTavik Timings\n" + line("TOTAL", "0\\.0[0-9][0-9]") +
                                     line("  loading files", "0\\.0[0-9][0-9]") +
                                     line("  parsing .d files", "0\\.00[0-9]") +
                                     line("    loading files", "0\\.00[0-9]")));
}

TEST_F(Stats, TotalIsTheSumOfTheTopLevel) {
  stats_time("a", [] { spin(0.004); });
  stats_time("b", [] { spin(0.004); });
  const std::string r = report();
  double total = 0, a = 0, b = 0;
  ASSERT_EQ(std::sscanf(r.c_str(), "\n\t\tTavik Timings\nTOTAL %lf s\n", &total), 1);
  ASSERT_NE(r.find("  a "), std::string::npos);
  std::sscanf(r.c_str() + r.find("  a ") + 4, "%lf", &a);
  std::sscanf(r.c_str() + r.find("  b ") + 4, "%lf", &b);
  // Rounding moves a printed value by at most 0.0005, so the three together can be 0.0015 apart.
  EXPECT_NEAR(total, a + b, 0.002);  // three values rounded to 0.001
}

TEST_F(Stats, AFailedStepLeavesLaterStepsUnderIt) {
  EXPECT_THROW(stats_time("outer", [] { throw std::runtime_error("boom"); }), std::runtime_error);
  stats_time("later", [] {});
  const std::string r = report();
  // A dot in this POSIX expression also matches a newline, so the leading .* covers the title and
  // the TOTAL line.
  EXPECT_THAT(r, MatchesRegex(".*\n  outer +[0-9.]+ s\n    later +[0-9.]+ s\n"));
}

TEST_F(Stats, ResetAfterAFailedStepRunsAtTheTopAgain) {
  EXPECT_THROW(stats_time("failed", [] { throw std::runtime_error("boom"); }), std::runtime_error);
  stats_reset();
  stats_time("fresh", [] {});
  // The whole report has to match, so a leftover node of the failed step would break the test.
  EXPECT_THAT(report(),
              MatchesRegex("\n\t\tTavik Timings\nTOTAL +[0-9.]+ s\n  fresh +[0-9.]+ s\n"));
}

TEST_F(Stats, AGuardCountsItsScopeAndRestoresTheRunningCategory) {
  const std::size_t top = running_depth();
  {
    const scoped_step outer("outer");
    EXPECT_EQ(running_depth(), top + 1);
    {
      const scoped_step inner("inner");
      EXPECT_EQ(running_depth(), top + 2);
      spin(0.002);
    }
    EXPECT_EQ(running_depth(), top + 1);
  }
  EXPECT_EQ(running_depth(), top);
  stats_time("after", [] {});
  // Time is inclusive: the 2 ms spent inside inner show up in outer as well.
  EXPECT_THAT(report(), MatchesRegex(".*\n  outer +0\\.00[2-9] s\n    inner +0\\.00[2-9] s\n"
                                     "  after +[0-9.]+ s\n"));
}

TEST_F(Stats, AGuardLeftByAFailureStaysRunningWithoutTime) {
  const std::size_t top = running_depth();
  try {
    const scoped_step outer("outer");
    const scoped_step inner("inner");
    spin(0.003);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(running_depth(), top + 2);  // both failed nodes are still open
  stats_time("later", [] {});
  unwind_to(top);
  stats_time("resumed", [] {});
  const std::string r = report();
  // resumed may sort before or after outer, depending on its tiny time, so both ends of the
  // pattern are open. The check below finds its level by the two blanks before the name.
  EXPECT_THAT(
      r, MatchesRegex(".*\n  outer +0\\.000 s\n    inner +0\\.000 s\n      later +[0-9.]+ s\n.*"));
  EXPECT_THAT(r, HasSubstr("\n  resumed "));
}

TEST_F(Stats, AGuardMadeDuringUnwindingStillCountsNormally) {
  // A step that runs in a destructor while a failure unwinds the stack ends
  // normally itself: only failures raised after the guard was made count.
  struct cleanup {
    ~cleanup() {
      const scoped_step s("cleanup");
      spin(0.002);
    }
  };
  const std::size_t top = running_depth();
  try {
    const cleanup c;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(running_depth(), top);
  EXPECT_THAT(report(), MatchesRegex(".*\n  cleanup +0\\.00[2-9] s\n"));
}

TEST_F(Stats, WithoutTheClockStepsKeepTheirShapeButAddNoTime) {
  set_clock_reading(false);
  stats_time("outer", [] { stats_time("inner", [] { spin(0.003); }); });
  // A step that began without the clock adds nothing, even when it ends with it.
  std::optional<scoped_step> straddling;
  // The optional lets one guard begin before the clock is switched on and end, through reset(),
  // after it.
  straddling.emplace("straddling");
  set_clock_reading(true);
  spin(0.003);
  straddling.reset();
  stats_time("timed", [] { spin(0.003); });
  // Equal times keep the newest-first order of the children.
  EXPECT_THAT(report(), MatchesRegex(".*\n  timed +0\\.00[3-9] s\n  straddling +0\\.000 s\n"
                                     "  outer +0\\.000 s\n    inner +0\\.000 s\n"));
}

}  // namespace
}  // namespace tavik::stats
