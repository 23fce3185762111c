// The arithmetic of bench/pair_timer: the order of the timed runs in each
// round and the summary of the rounds' ratios. Header-only, so that the
// timer and its unit test share it without a library of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tavik::bench {

// The wall times of one round, in seconds: the measured command `a`, its
// yardstick `b` and, when there is one, the fixed cost `z` (zero otherwise).
struct round_times {
  double a = 0;
  double b = 0;
  double z = 0;
};

// How a round's ratio is formed: (a - z if minus_a) / (scale_b * (b - z if minus_b)).
struct ratio_form {
  bool minus_a = false;
  bool minus_b = false;
  double scale_b = 1;
};

struct pair_summary {
  double median_ratio = 0;
  double min_ratio = 0;
  double max_ratio = 0;
  double median_a = 0;
  double median_b = 0;
  double median_z = 0;
};

// The middle value; the mean of the two middle values of an even count.
// Throws std::invalid_argument on an empty list.
inline double median(std::vector<double> values) {
  if (values.empty())
    throw std::invalid_argument("median of no values");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The ratio of one round. A yardstick that takes no time after the
// subtraction gives +infinity, never a division fault.
inline double round_ratio(const round_times& r, const ratio_form& form) {
  const double top = form.minus_a ? r.a - r.z : r.a;
  const double bottom = form.scale_b * (form.minus_b ? r.b - r.z : r.b);
  return bottom > 0 ? top / bottom : std::numeric_limits<double>::infinity();
}

// Median, smallest and largest of the rounds' ratios, each ratio taken
// within one round (so that a slow spell of the machine lands on both sides
// of it), and the median time of each command. Throws on no rounds.
inline pair_summary summarize(const std::vector<round_times>& rounds, const ratio_form& form) {
  std::vector<double> ratios, a, b, z;
  for (const round_times& r : rounds) {
    ratios.push_back(round_ratio(r, form));
    a.push_back(r.a);
    b.push_back(r.b);
    z.push_back(r.z);
  }
  if (ratios.empty())
    throw std::invalid_argument("no rounds to summarize");
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return {.median_ratio = median(ratios),
          .min_ratio = *lo,
          .max_ratio = *hi,
          .median_a = median(a),
          .median_b = median(b),
          .median_z = median(z)};
}

// The order in which round `round` runs its `count` commands (0 = a, 1 = b,
// 2 = z): rotated by one each round and reversed every other cycle, so that
// each command runs first, and after each other one, equally often.
inline std::vector<int> round_order(int round, int count) {
  std::vector<int> order;
  for (int i = 0; i < count; ++i)
    order.push_back((i + round) % count);
  if ((round / count) % 2 == 1)
    std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace tavik::bench
