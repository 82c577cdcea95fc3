#include "core/locator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using morvelt::core::locate_minima;

struct Reported {
  int channel;
  double position;
};

std::vector<Reported> locate(const std::vector<double>& filtered,
                             const std::vector<double>& threshold) {
  std::vector<Reported> out;
  locate_minima(filtered.data(), threshold.data(), static_cast<int>(filtered.size()),
                [&](int channel, double position) {
                  out.push_back({channel, position});
                });
  return out;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

struct LocatorCase {
  const char* what;
  std::vector<double> filtered;
  double threshold;  // the same at every channel
  std::vector<Reported> expected;
};

TEST(Locator, WorkedCases) {
  const LocatorCase cases[] = {
      {"dip", {0, -2, -6, -3, 0}, -5, {{2, 2.0714285714285716}}},
      {"threshold equal to minimum", {0, -2, -6, -3, 0}, -6, {}},
      {"dip to the right", {0, -1, -4, -2, 0}, -3, {{2, 2.1}}},
      {"two-channel flat minimum", {5, 3, 1, 1, 3, 5}, 10, {{2, 2.5}, {3, 2.5}}},
      {"three-channel flat minimum", {0, -4, -4, -4, 0}, -1, {{1, 1.5}, {2, nan}, {3, 2.5}}},
      {"flat minimum at its threshold", {0, -4, -4, -4, 0}, -4, {}},
      {"rounding carries past half a channel",
       {0, -63.999999999999964, -64, -64, 0},
       0,
       {{2, 2.625}, {3, 2.5}}},
      {"denominator rounds to zero", {0, -0.9999999999999999, -1, -1, 0}, 0, {{2, -inf}, {3, 2.5}}},
      {"NaN response", {0, nan, -6, -3, 0}, 0, {}},
      {"minima at both ends are not reported", {-5, 0, 0, -5}, 10, {}},
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Reported> got =
        locate(c.filtered, std::vector<double>(c.filtered.size(), c.threshold));
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      EXPECT_EQ(got[n].channel, c.expected[n].channel);
      EXPECT_SAME_BITS(c.expected[n].position, got[n].position);
    }
  }
}

TEST(Locator, NanThresholdSuppresses) {
  EXPECT_TRUE(locate({0, -2, -6, -3, 0}, {0, 0, nan, 0, 0}).empty());
}

TEST(Locator, TooShortForANeighbourOnEachSide) {
  // Exactly sized arrays: nothing beyond them may be read (AddressSanitizer
  // runs catch that), and a lone minimum is never reported.
  for (std::size_t n : {0u, 1u, 2u}) {
    std::vector<double> filtered(n, -9.0);
    std::vector<double> threshold(n, 0.0);
    if (n == 2) filtered[1] = -1.0;
    EXPECT_TRUE(locate(filtered, threshold).empty()) << n;
  }
}

}  // namespace
