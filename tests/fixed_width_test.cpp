#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gaussian_spectra.h"
#include "morvelt.h"
#include "test_support.h"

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

TEST(FixedWidth, ZerosFindNothing) {
  const Search s = search(std::vector<double>(8, 0.0), 3.0, 2.0);
  EXPECT_EQ(s.result, 0);
  EXPECT_TRUE(s.positions.empty());
  for (std::size_t h = 0; h < 8; ++h) {
    EXPECT_SAME_BITS(0.0, s.filtered[h]);
    EXPECT_SAME_BITS(-0.0, s.threshold[h]);
  }
}

TEST(FixedWidth, SingleTapExampleIsExact) {
  const Search s = search({0, 0, 9, 0, 0}, 1.0, 0.1);
  const double filtered[] = {0.0, 0.0, -4991.400000000001, 0.0, 0.0};
  const double threshold[] = {-0.0, -0.0, -1663.8000000000002, -0.0, -0.0};
  for (std::size_t h = 0; h < 5; ++h) {
    EXPECT_SAME_BITS(filtered[h], s.filtered[h]);
    EXPECT_SAME_BITS(threshold[h], s.threshold[h]);
  }
  ASSERT_EQ(s.positions.size(), 1u);
  EXPECT_SAME_BITS(2.0, s.positions[0]);
  EXPECT_EQ(s.result, 0);
}

TEST(FixedWidth, ConstantSpectrumFindsNothing) {
  const Search s = search(std::vector<double>(60, 10.0), 3.0, 4.0);
  EXPECT_TRUE(s.positions.empty());
  EXPECT_DIGITS(-1.73313, s.filtered[0], 6);
  EXPECT_DIGITS(-4.19697, s.threshold[0], 6);
  EXPECT_DIGITS(-1.73313, s.filtered[59], 6);
}

TEST(FixedWidth, GaussianLine) {
  const Search s = search(morvelt_test::single_line_spectrum(), 3.0, 4.0);
  ASSERT_EQ(s.positions.size(), 1u);
  EXPECT_DIGITS(50.28587301196, s.positions[0], 13);
  const double response[] = {54.41606877,  42.31427869,  -6.450450792, -74.84471323, -119.6870658,
                             -107.4688604, -47.61609629, 17.15743327,  51.35547891};
  const double threshold[] = {-10.53341479, -13.18693284, -16.25902055, -19.20836496, -20.88790072,
                              -20.44276774, -18.11086957, -14.99629039, -12.06999481};
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_DIGITS(response[k], s.filtered[46 + k], 10);
    EXPECT_DIGITS(threshold[k], s.threshold[46 + k], 10);
  }
}

TEST(FixedWidth, HighSigmaRemovesTheLine) {
  EXPECT_EQ(search(morvelt_test::single_line_spectrum(), 17.1, 4.0).positions.size(), 1u);
  EXPECT_TRUE(search(morvelt_test::single_line_spectrum(), 17.2, 4.0).positions.empty());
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
