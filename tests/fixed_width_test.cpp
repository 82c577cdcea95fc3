#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "morvelt.h"
#include "support/gaussian_lines.h"
#include "support/guarded.h"
#include "support/same_bits.h"

namespace {

using morvelt_test::Guarded;

constexpr double guard = -12345.5;
constexpr double unused = -2.0;  // never a position: outside -1 ... count

struct Search {
  Guarded<double> filtered;
  Guarded<double> threshold;
  Guarded<double> peaks;
  std::vector<double> positions;  // the elements of peaks the call wrote
  int result;
};

Search search(std::vector<double> spectrum, double sigma, double fwhm) {
  const std::size_t n = spectrum.size();
  Search s{Guarded<double>(n, guard, guard),
           Guarded<double>(n, guard, guard),
           Guarded<double>(n, unused, guard),
           {},
           0};
  s.result = morvelt_dll(spectrum.data(), s.filtered.data(), s.threshold.data(), s.peaks.data(),
                         sigma, static_cast<int>(n), fwhm);
  for (std::size_t i = 0; i < n && s.peaks[i] != unused; ++i) s.positions.push_back(s.peaks[i]);
  EXPECT_TRUE(s.filtered.guards_intact());
  EXPECT_TRUE(s.threshold.guards_intact());
  EXPECT_TRUE(s.peaks.guards_intact());
  return s;
}

TEST(FixedWidth, NonPositiveCountTouchesNothing) {
  for (int count : {0, -1, -2147483647 - 1}) {
    EXPECT_EQ(morvelt_dll(nullptr, nullptr, nullptr, nullptr, 3.0, count, 4.0), 0);
  }
}

TEST(FixedWidth, WidthWithoutKernelGivesNanAndNoPeaks) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double fwhm : {0.0, -4.0, std::nan(""), inf, 1e-200}) {
    SCOPED_TRACE(fwhm);
    const Search s = search(morvelt_test::single_line_spectrum(), 3.0, fwhm);
    EXPECT_TRUE(s.positions.empty());
    for (std::size_t h = 0; h < 100; ++h) {
      ASSERT_TRUE(std::isnan(s.filtered[h]) && std::isnan(s.threshold[h])) << h;
    }
  }
}

TEST(FixedWidth, OversizedWidthUsesTheLargestKernel) {
  // 3 * w >= 500: 999 taps, scale from w itself; a wide line is still found.
  std::vector<double> spectrum(3000);
  for (std::size_t i = 0; i < spectrum.size(); ++i) {
    spectrum[i] = 50.0 + morvelt_test::gaussian(static_cast<double>(i), 5e6, 1500.0, 170.0);
  }
  const Search s = search(spectrum, 3.0, 170.0);
  bool found = false;
  for (double p : s.positions) found = found || std::fabs(p - 1500.0) < 1.0;
  EXPECT_TRUE(found);
}

}  // namespace
