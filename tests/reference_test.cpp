// Both exported functions against the plain reference, on random spectra with
// exactly sized, guarded outputs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "morvelt.h"
#include "support/guarded.h"
#include "support/plain_reference.h"
#include "support/same_bits.h"

namespace {

using morvelt_test::Guarded;

constexpr double guard = -98765.25;
constexpr int int_guard = 77;

using morvelt_reference::Outputs;

// Outputs of n values: filtered and threshold filled with `prefill`, the
// positions and heights with guards that the reference leaves wherever no
// peak is written.
Outputs prefilled(std::size_t n, double prefill) {
  return Outputs{std::vector<double>(n, prefill), std::vector<double>(n, prefill),
                 std::vector<double>(n, guard), std::vector<int>(n, int_guard), 0};
}

class RandomCases : public ::testing::Test {
 protected:
  std::mt19937_64 rng_{20261222};

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }

  // Counts with many zeros, some negative values, now and then a NaN or ±0.
  std::vector<double> spectrum() {
    const auto n = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 1200)(rng_));
    const double zero_share = uniform(0.0, 0.9);
    std::vector<double> s(n);
    for (double& v : s) {
      const double r = uniform(0.0, 1.0);
      if (r < zero_share) {
        v = r < zero_share / 2 ? 0.0 : -0.0;
      } else {
        v = std::floor(uniform(0.0, 1.0) < 0.05 ? uniform(-50.0, 0.0) : uniform(0.0, 3000.0));
      }
    }
    if (uniform(0.0, 1.0) < 0.1)
      s[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)] = std::nan("");
    return s;
  }

  double sigma() {
    const double choices[] = {0.0, 3.0, -1.0, std::nan(""), 2.5};
    return choices[std::uniform_int_distribution<int>(0, 4)(rng_)];
  }
};

void expect_same(const Outputs& want, const Guarded<double>& filtered,
                 const Guarded<double>& threshold, std::size_t n) {
  for (std::size_t h = 0; h < n; ++h) {
    ASSERT_SAME_BITS(want.filtered[h], filtered[h]) << "channel " << h;
    ASSERT_SAME_BITS(want.threshold[h], threshold[h]) << "channel " << h;
  }
  EXPECT_TRUE(filtered.guards_intact());
  EXPECT_TRUE(threshold.guards_intact());
}

TEST_F(RandomCases, FixedWidthMatchesReference) {
  const double widths[] = {0.1, 1.0 / 3.0, 0.7, 2.0, 4.0, 9.3, 33.0, 120.0, 166.6, 170.0};
  for (int round = 0; round < 300; ++round) {
    const std::vector<double> s = spectrum();
    const double fwhm = round < 20 ? widths[round % 10] : uniform(0.1, 170.0);
    const double sig = sigma();
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " n " << s.size() << " fwhm " << fwhm << " sigma " << sig);
    const std::size_t n = s.size();
    Outputs want = prefilled(n, guard);
    morvelt_reference::dll(s, sig, fwhm, want);
    Guarded<double> filtered(n, guard, guard);
    Guarded<double> threshold(n, guard, guard);
    Guarded<double> peaks(n, guard, guard);
    std::vector<double> input = s;
    ASSERT_EQ(morvelt_dll(input.data(), filtered.data(), threshold.data(), peaks.data(), sig,
                          static_cast<int>(n), fwhm),
              0);
    expect_same(want, filtered, threshold, n);
    for (std::size_t p = 0; p < n; ++p)
      ASSERT_SAME_BITS(want.positions[p], peaks[p]) << "peak " << p;
    EXPECT_TRUE(peaks.guards_intact());
  }
}

const double calibrated_models[][3] = {
    {2.0, 0.1, 0.001}, {3.0, 0.0, 0.0},   {0.0, 0.5, 0.0},
    {4.0, 0.0, -0.02}, {1.0, 0.3, 0.05},  {std::nan(""), 0.1, 0.0},
    {260.0, 0.0, 0.0}, {0.157, 0.0, 0.0},  // U = 0: each block's last channel is left unwritten
    {1.5, 0.2, -0.004}};

void expect_calibrated_same(const std::vector<double>& s, const double* k, int span, double sig,
                            double prefill) {
  const std::size_t n = s.size();
  Outputs want = prefilled(n, prefill);
  morvelt_reference::fwhm(s, sig, k, span, want);
  Guarded<double> filtered(n, prefill, guard);
  Guarded<double> threshold(n, prefill, guard);
  Guarded<double> positions(n, guard, guard);
  Guarded<int> heights(n, int_guard, int_guard);
  std::vector<double> input = s;
  std::vector<double> coefficients(k, k + 3);
  const int found = morvelt_fwhm(input.data(), filtered.data(), threshold.data(), positions.data(),
                                 heights.data(), sig, static_cast<int>(n), std::nan(""),
                                 coefficients.data(), span);
  expect_same(want, filtered, threshold, n);
  ASSERT_EQ(found, want.returned);
  for (std::size_t p = 0; p < n; ++p) {
    ASSERT_SAME_BITS(want.positions[p], positions[p]) << "peak " << p;
    ASSERT_EQ(want.heights[p], heights[p]) << "peak " << p;
  }
  EXPECT_TRUE(positions.guards_intact());
  EXPECT_TRUE(heights.guards_intact());
}

TEST_F(RandomCases, CalibratedWidthMatchesReference) {
  for (int round = 0; round < 300; ++round) {
    const std::vector<double> s = spectrum();
    const double* k = calibrated_models[round % 9];
    const int span = std::uniform_int_distribution<int>(-5, 1000)(rng_);
    const double sig = sigma();
    const double prefill = round % 2 == 0 ? 0.0 : uniform(-100.0, 100.0);
    SCOPED_TRACE(::testing::Message() << "round " << round << " n " << s.size() << " model "
                                      << round % 9 << " span " << span << " sigma " << sig);
    expect_calibrated_same(s, k, span, sig, prefill);
  }
}

// Spectra far longer than the random cases': kernel runs over thousands of
// channels, and spans that end inside the spectrum (the channels after the
// last block keep the prefill and are searched with the rest) or beyond it.
TEST_F(RandomCases, CalibratedWidthMatchesReferenceOnLongSpectra) {
  for (const int count : {3072 * 2 + 131, 10000}) {
    std::vector<double> s(static_cast<std::size_t>(count));
    for (double& v : s) v = uniform(0.0, 1.0) < 0.5 ? 0.0 : std::floor(uniform(0.0, 3000.0));
    for (const auto& k : calibrated_models) {
      for (const int span : {128 * 30, 128 * 60, 1 << 20}) {
        SCOPED_TRACE(::testing::Message() << "n " << count << " model " << k[0] << " " << k[1]
                                          << " " << k[2] << " span " << span);
        expect_calibrated_same(s, k, span, 3.0, uniform(-100.0, 100.0));
      }
    }
  }
}

}  // namespace
