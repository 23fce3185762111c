// The summary the benchmarks' pair timer prints: ratios taken within each
// round, the fixed cost subtracted, and the order of the runs.
#include "../../bench/pair_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace tavik::bench {
namespace {

TEST(PairStats, MedianOfEvenCountIsMeanOfMiddleValues) {
  EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_DOUBLE_EQ(median({5, 1, 9}), 5);
  EXPECT_THROW(median({}), std::invalid_argument);
}

// A slow spell that doubles both times of one round must not move the
// figure: the ratio is taken within each round, not between medians.
TEST(PairStats, RatioIsTakenWithinEachRound) {
  const std::vector<round_times> rounds = {{.a = 2, .b = 1}, {.a = 8, .b = 2}, {.a = 3, .b = 3}};
  const pair_summary s = summarize(rounds, {});
  EXPECT_DOUBLE_EQ(s.median_ratio, 2);
  EXPECT_DOUBLE_EQ(s.min_ratio, 1);
  EXPECT_DOUBLE_EQ(s.max_ratio, 4);
  EXPECT_DOUBLE_EQ(s.median_a, 3);
  EXPECT_DOUBLE_EQ(s.median_b, 2);
}

TEST(PairStats, FixedCostIsSubtractedOnTheChosenSides) {
  const round_times r{.a = 0.5, .b = 0.2, .z = 0.1};
  EXPECT_DOUBLE_EQ(round_ratio(r, {.minus_a = true}), 2);
  EXPECT_DOUBLE_EQ(round_ratio(r, {.minus_a = true, .minus_b = true}), 4);
  EXPECT_DOUBLE_EQ(round_ratio(r, {.minus_a = true, .minus_b = true, .scale_b = 5}), 0.8);
  EXPECT_TRUE(std::isinf(round_ratio({.a = 1, .b = 0.1, .z = 0.1}, {.minus_b = true})));
}

// Over a whole cycle each command runs first equally often and directly
// after each other command equally often.
TEST(PairStats, RoundOrderBalancesPositions) {
  for (const int count : {2, 3}) {
    std::map<int, int> first;
    std::map<std::pair<int, int>, int> follows;
    std::set<std::vector<int>> orders;
    const int cycle = 2 * count;
    for (int round = 0; round < cycle; ++round) {
      const std::vector<int> order = round_order(round, count);
      ASSERT_EQ(std::set<int>(order.begin(), order.end()).size(), static_cast<std::size_t>(count));
      orders.insert(order);
      ++first[order[0]];
      for (std::size_t i = 1; i < order.size(); ++i)
        ++follows[{order[i - 1], order[i]}];
    }
    for (int c = 0; c < count; ++c)
      EXPECT_EQ(first[c], 2) << "count " << count << " command " << c;
    for (const auto& [step, n] : follows)
      EXPECT_EQ(n, follows.begin()->second) << "count " << count;
    EXPECT_EQ(orders.size(), count == 2 ? 2u : 6u);
  }
}

}  // namespace
}  // namespace tavik::bench
