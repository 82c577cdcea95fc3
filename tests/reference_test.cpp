// Both exported functions against a separate, deliberately plain statement of
// the same arithmetic, on random spectra with exactly sized, guarded outputs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "morvelt.h"
#include "test_support.h"

namespace {

using morvelt_test::Guarded;

constexpr double guard = -98765.25;

struct Reference {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> positions;
  std::vector<int> heights;
};

bool usable_width(double w) {
  return w > 0.0 && w <= std::numeric_limits<double>::max() && std::isfinite(5.546 / w / w);
}

// Filters channels [first, end) of `out` with width w.
void reference_filter(const std::vector<double>& s, double w, double sigma, long first, long end,
                      Reference& out) {
  const long count = static_cast<long>(s.size());
  if (!usable_width(w)) {
    for (long h = first; h < end; ++h) {
      out.filtered[static_cast<std::size_t>(h)] = std::nan("");
      out.threshold[static_cast<std::size_t>(h)] = std::nan("");
    }
    return;
  }
  const double c = 5.546 / w / w;
  const long u = 3.0 * w >= 500.0 ? 499 : static_cast<long>(3.0 * w);
  std::vector<double> table;
  for (long j = -u; j <= u; ++j) {
    const double t = (static_cast<double>(j) * c) * static_cast<double>(j);
    table.push_back(std::exp(t * -0.5) * ((t - 1.0) * c));
  }
  for (long h = first; h < end; ++h) {
    double sum = 0.0;
    double var = 0.0;
    for (long j = -u; j <= u; ++j) {
      const long k = h + j;
      if (k < 0 || k >= count || s[static_cast<std::size_t>(k)] == 0.0) continue;
      const double a = table[static_cast<std::size_t>(u + j)];
      sum = sum + a * s[static_cast<std::size_t>(k)];
      var = var + (a * a) * s[static_cast<std::size_t>(k)];
    }
    out.filtered[static_cast<std::size_t>(h)] = sum;
    out.threshold[static_cast<std::size_t>(h)] = -(std::sqrt(var) * sigma);
  }
}

void reference_locate(const std::vector<double>& s, Reference& out) {
  const std::vector<double>& f = out.filtered;
  for (std::size_t i = 1; i + 1 < f.size(); ++i) {
    if (f[i - 1] >= f[i] && f[i + 1] >= f[i] && out.threshold[i] > f[i]) {
      out.positions.push_back((f[i + 1] - f[i - 1]) / ((f[i] + f[i]) - f[i - 1] - f[i + 1]) * 0.5 +
                              static_cast<double>(i));
      const double v = s[i];
      out.heights.push_back(v >= -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : INT_MIN);
    }
  }
}

Reference reference_fixed(const std::vector<double>& s, double sigma, double fwhm) {
  Reference out{std::vector<double>(s.size()), std::vector<double>(s.size()), {}, {}};
  reference_filter(s, fwhm, sigma, 0, static_cast<long>(s.size()), out);
  reference_locate(s, out);
  return out;
}

Reference reference_calibrated(const std::vector<double>& s, double sigma, const double* k,
                               int block_span, double prefill) {
  Reference out{
      std::vector<double>(s.size(), prefill), std::vector<double>(s.size(), prefill), {}, {}};
  const long count = static_cast<long>(s.size());
  const long blocks = block_span < 128 ? 1 : block_span / 128;
  for (long b = 0; b < blocks && 128 * b < count + 500; ++b) {
    const double x = b == 0 ? 0.0 : static_cast<double>(128 * b - 1);
    const double w = ((std::sqrt(x) * k[1] + k[0]) + k[2] * x) / 2.355 * 1.5;
    const long u = !usable_width(w) ? 0 : 3.0 * w >= 500.0 ? 499 : static_cast<long>(3.0 * w);
    const long first = std::max(0L, 128 * b - u);
    const long end = std::min(count, 128 * b + 127);
    if (first < end) reference_filter(s, w, sigma, first, end, out);
  }
  reference_locate(s, out);
  return out;
}

class RandomCases : public ::testing::Test {
 protected:
  std::mt19937_64 rng{20261222};

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }

  // Counts with many zeros, some negative values, now and then a NaN or ±0.
  std::vector<double> spectrum() {
    const auto n = static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 1200)(rng));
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
      s[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)] = std::nan("");
    return s;
  }

  double sigma() {
    const double choices[] = {0.0, 3.0, -1.0, std::nan(""), 2.5};
    return choices[std::uniform_int_distribution<int>(0, 4)(rng)];
  }
};

void expect_same(const Reference& want, const Guarded<double>& filtered,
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
    const Reference want = reference_fixed(s, sig, fwhm);
    const std::size_t n = s.size();
    Guarded<double> filtered(n, guard, guard), threshold(n, guard, guard), peaks(n, guard, guard);
    std::vector<double> input = s;
    ASSERT_EQ(morvelt_dll(input.data(), filtered.data(), threshold.data(), peaks.data(), sig,
                          static_cast<int>(n), fwhm),
              0);
    expect_same(want, filtered, threshold, n);
    for (std::size_t p = 0; p < want.positions.size(); ++p) {
      ASSERT_SAME_BITS(want.positions[p], peaks[p]) << "peak " << p;
    }
    for (std::size_t p = want.positions.size(); p < n; ++p) ASSERT_EQ(peaks[p], guard);
    EXPECT_TRUE(peaks.guards_intact());
  }
}

TEST_F(RandomCases, CalibratedWidthMatchesReference) {
  const double models[][3] = {{2.0, 0.1, 0.001}, {3.0, 0.0, 0.0},   {0.0, 0.5, 0.0},
                              {4.0, 0.0, -0.02}, {1.0, 0.3, 0.05},  {std::nan(""), 0.1, 0.0},
                              {260.0, 0.0, 0.0}, {0.157, 0.0, 0.0}, {1.5, 0.2, -0.004}};
  for (int round = 0; round < 300; ++round) {
    const std::vector<double> s = spectrum();
    const double* k = models[round % 9];
    const int span = std::uniform_int_distribution<int>(-5, 1000)(rng);
    const double sig = sigma();
    const double prefill = round % 2 == 0 ? 0.0 : uniform(-100.0, 100.0);
    SCOPED_TRACE(::testing::Message() << "round " << round << " n " << s.size() << " model "
                                      << round % 9 << " span " << span << " sigma " << sig);
    const Reference want = reference_calibrated(s, sig, k, span, prefill);
    const std::size_t n = s.size();
    Guarded<double> filtered(n, prefill, guard), threshold(n, prefill, guard),
        positions(n, guard, guard);
    Guarded<int> heights(n, 77, 77);
    std::vector<double> input = s;
    std::vector<double> coefficients(k, k + 3);
    const int found = morvelt_fwhm(input.data(), filtered.data(), threshold.data(),
                                   positions.data(), heights.data(), sig, static_cast<int>(n),
                                   std::nan(""), coefficients.data(), span);
    expect_same(want, filtered, threshold, n);
    ASSERT_EQ(static_cast<std::size_t>(found), want.positions.size());
    for (std::size_t p = 0; p < want.positions.size(); ++p) {
      ASSERT_SAME_BITS(want.positions[p], positions[p]) << "peak " << p;
      ASSERT_EQ(want.heights[p], heights[p]) << "peak " << p;
    }
    EXPECT_TRUE(positions.guards_intact());
    EXPECT_TRUE(heights.guards_intact());
  }
}

}  // namespace
