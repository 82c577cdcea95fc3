#include "core/locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "support/same_bits.h"

namespace {

using morvelt::core::locate_minima;
using morvelt::core::locate_minima_scalar;

struct Reported {
  int channel;
  double position;
};

enum class Path { fast, scalar };

std::vector<Reported> locate(const std::vector<double>& filtered,
                             const std::vector<double>& threshold, Path path = Path::fast) {
  std::vector<Reported> out;
  const auto sink = [&](int channel, double position) { out.push_back({channel, position}); };
  const int count = static_cast<int>(filtered.size());
  if (path == Path::fast) {
    locate_minima(filtered.data(), threshold.data(), count, sink);
  } else {
    locate_minima_scalar(filtered.data(), threshold.data(), count, sink);
  }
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

template <std::size_t n>
std::vector<std::pair<LocatorCase, Path>> every_path(const LocatorCase (&cases)[n]) {
  std::vector<std::pair<LocatorCase, Path>> out;
  for (const LocatorCase& c : cases) {
    out.emplace_back(c, Path::fast);
    out.emplace_back(c, Path::scalar);
  }
  return out;
}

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
  for (const auto& [c, path] : every_path(cases)) {
    SCOPED_TRACE(c.what);
    const std::vector<Reported> got =
        locate(c.filtered, std::vector<double>(c.filtered.size(), c.threshold), path);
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

// The mask path against the plain loop, on responses full of ties, NaNs
// and plateaus, at every length up to three masks of 64 channels and a tail.
TEST(Locator, FastPathMatchesThePlainLoop) {
  std::mt19937_64 rng(7);
  const double values[] = {-3.0, -2.0, -2.0, -1.0, 0.0, 1.0, nan, -inf, 0.5, -0.0};
  std::uniform_int_distribution<int> pick(0, 9);
  for (int round = 0; round < 4000; ++round) {
    const auto n = static_cast<std::size_t>(round % 200);
    std::vector<double> filtered(n);
    std::vector<double> threshold(n);
    for (std::size_t i = 0; i < n; ++i) {
      filtered[i] = values[pick(rng)];
      threshold[i] = values[pick(rng)];
    }
    const std::vector<Reported> fast = locate(filtered, threshold, Path::fast);
    const std::vector<Reported> plain = locate(filtered, threshold, Path::scalar);
    ASSERT_EQ(fast.size(), plain.size()) << "round " << round << ", " << n << " channels";
    for (std::size_t k = 0; k < fast.size(); ++k) {
      ASSERT_EQ(fast[k].channel, plain[k].channel);
      ASSERT_SAME_BITS(plain[k].position, fast[k].position);
    }
  }
}

// Searched stretch by stretch, as a caller does while the response is being
// filtered: cuts anywhere, inside masks and at both ends included, give the
// plain loop's channels and positions, each once.
TEST(Locator, StretchByStretchMatchesTheWholeSearch) {
  std::mt19937_64 rng(11);
  const double values[] = {-3.0, -2.0, -2.0, -1.0, 0.0, 1.0, nan, -inf, 0.5, -0.0};
  std::uniform_int_distribution<int> pick(0, 9);
  for (int round = 0; round < 2000; ++round) {
    const int n = round % 400;
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> filtered(size);
    std::vector<double> threshold(size);
    for (std::size_t i = 0; i < size; ++i) {
      // Mostly minima, so that masks are dense on both sides of a cut.
      filtered[i] = i % 2 == 0 ? -5.0 : values[pick(rng)];
      threshold[i] = pick(rng) == 0 ? nan : 0.0;
    }
    std::vector<Reported> stretched;
    const auto sink = [&](int channel, double position) {
      stretched.push_back({channel, position});
    };
    std::uniform_int_distribution<int> step(1, 150);
    for (int first = 0; first < n;) {
      const int end = std::min(n, first + step(rng));
      locate_minima(filtered.data(), threshold.data(), n, first, first, sink);  // nothing
      locate_minima(filtered.data(), threshold.data(), n, first, end, sink);
      first = end;
    }
    const std::vector<Reported> plain = locate(filtered, threshold, Path::scalar);
    ASSERT_EQ(stretched.size(), plain.size()) << "round " << round << ", " << n << " channels";
    for (std::size_t k = 0; k < plain.size(); ++k) {
      ASSERT_EQ(stretched[k].channel, plain[k].channel);
      ASSERT_SAME_BITS(plain[k].position, stretched[k].position);
    }
  }
}

// Every inner channel a minimum, every other one, or none: each bit of a
// mask and each boundary between masks, with exactly sized arrays.
TEST(Locator, DenseMinimaAcrossMaskBoundaries) {
  for (const int n : {63, 64, 65, 66, 67, 129, 130, 131, 200}) {
    for (const int period : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << n << " channels, period " << period);
      std::vector<double> filtered(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) filtered[static_cast<std::size_t>(i)] = i % period == 0 ? -1 : 0;
      const std::vector<double> threshold(filtered.size(), 0.5);
      const std::vector<Reported> fast = locate(filtered, threshold, Path::fast);
      const std::vector<Reported> plain = locate(filtered, threshold, Path::scalar);
      ASSERT_EQ(fast.size(), plain.size());
      for (std::size_t k = 0; k < fast.size(); ++k) {
        ASSERT_EQ(fast[k].channel, plain[k].channel);
        ASSERT_SAME_BITS(plain[k].position, fast[k].position);
      }
      // Period 1 is flat everywhere, so every inner channel passes.
      if (period == 1) {
        EXPECT_EQ(fast.size(), static_cast<std::size_t>(n - 2));
      }
    }
  }
}

}  // namespace
