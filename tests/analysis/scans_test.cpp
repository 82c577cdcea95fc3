// The layer's vector scans against the plain loops they stand for, on
// responses with ties, NaN runs and values around the threshold, at every
// offset and length around the two-channel and 64-channel steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/minima_scan.h"
#include "analysis/search_pass.h"

namespace {

using morvelt::analysis::highest_between;
using morvelt::analysis::minima_mask;
using morvelt::analysis::minima_mask_plain;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Small integers, so that ties are common, some NaN and some zero.
std::vector<double> awkward(std::size_t n, unsigned seed, double low, double high) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(static_cast<int>(low), static_cast<int>(high));
  std::uniform_int_distribution<int> pick(0, 19);
  std::vector<double> v(n);
  for (double& x : v) {
    const int p = pick(random);
    x = p == 0 ? nan : p == 1 ? 0.0 : p == 2 ? -0.0 : level(random);
  }
  return v;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Scans, MinimaMaskMatchesThePlainTest) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    const std::vector<double> r = awkward(200, seed, -6, 3);
    const std::vector<double> t = awkward(200, seed + 100, -4, 1);
    for (int first = 1; first < 70; ++first) {
      for (int count = 0; count <= 64 && first + count + 1 < 200; ++count) {
        ASSERT_EQ(minima_mask(r.data(), t.data(), first, count),
                  minima_mask_plain(r.data(), t.data(), first, count))
            << "seed " << seed << " first " << first << " count " << count;
      }
    }
  }
}

TEST(Scans, HighestBetweenIsTheLargestNotNaN) {
  const double none = -std::numeric_limits<double>::infinity();
  for (unsigned seed = 0; seed < 20; ++seed) {
    const std::vector<double> r = awkward(100, seed, -50, 50);
    for (int from = 0; from < 40; ++from) {
      for (int to = from; to <= 100; ++to) {
        double top = none;
        for (int k = from; k < to; ++k) top = top < r[k] ? r[k] : top;
        // Equal as numbers: of 0 and -0 either may come first.
        ASSERT_EQ(highest_between(r.data(), from, to), top) << "from " << from << " to " << to;
      }
    }
  }
  const std::vector<double> all_nan(9, nan);
  EXPECT_EQ(highest_between(all_nan.data(), 0, 9), none);
}

// Every channel's significance, as the output array holds it, is the one
// significance(i) gives: zero and negative thresholds, zero and NaN
// responses included, at odd and even lengths.
TEST(Scans, SignificanceArrayMatchesEachChannel) {
  for (int n : {0, 1, 2, 7, 64, 65}) {
    morvelt::analysis::Pass pass;
    pass.length = n;
    pass.sigma = 2.5;
    pass.origin = 3;
    pass.corrected = awkward(static_cast<std::size_t>(n) + 6, 7, -40, 40);
    pass.threshold = awkward(static_cast<std::size_t>(n) + 6, 8, -9, 2);
    std::vector<double> out(static_cast<std::size_t>(n));
    morvelt::analysis::significance_into(pass, out.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(same_bits(out[static_cast<std::size_t>(i)], pass.significance(i)))
          << "n " << n << " channel " << i;
    }
  }
}

}  // namespace
