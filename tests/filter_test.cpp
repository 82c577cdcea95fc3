#include "core/filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/kernel.h"
#include "support/same_bits.h"
#include "worked_examples.h"

namespace {

using morvelt::core::build_kernel;
using morvelt::core::filter_range;
using morvelt::core::kernel_capacity;
using morvelt::core::no_kernel;

constexpr double untouched = 777.0;

// Filters [first, end) of a spectrum with the kernel for `width`; channels
// outside the range keep `untouched`.
struct Filtered {
  std::vector<double> response;
  std::vector<double> threshold;
};

Filtered run(const std::vector<double>& spectrum, double width, double sigma, int first, int end) {
  std::array<double, kernel_capacity> table{};
  const int u = build_kernel(width, table.data());
  Filtered out{std::vector<double>(spectrum.size(), untouched),
               std::vector<double>(spectrum.size(), untouched)};
  filter_range(spectrum.data(), static_cast<int>(spectrum.size()), table.data(), u, first, end,
               sigma, out.response.data(), out.threshold.data());
  return out;
}

Filtered run(const std::vector<double>& spectrum, double width, double sigma) {
  return run(spectrum, width, sigma, 0, static_cast<int>(spectrum.size()));
}

TEST(Filter, ZerosGivePlusZeroResponseAndMinusZeroThreshold) {
  const Filtered f = run({0.0, -0.0, 0.0, 0.0, -0.0, 0.0}, 2.0, 3.0);
  for (std::size_t h = 0; h < 6; ++h) {
    EXPECT_SAME_BITS(0.0, f.response[h]);
    EXPECT_SAME_BITS(-0.0, f.threshold[h]);
  }
}

// The whole range of a spectrum is what morvelt_dll filters: the worked
// examples hold the results.
void expect_worked_example(const char* name, double width, double sigma) {
  SCOPED_TRACE(name);
  const morvelt_test::WorkedExample& c = morvelt_test::worked_example(name);
  const Filtered f = run(c.values("spectrum"), width, sigma);
  for (std::size_t h = 0; h < f.response.size(); ++h) {
    EXPECT_SAME_BITS(c.values("filtered")[h], f.response[h]) << h;
    EXPECT_SAME_BITS(c.values("threshold")[h], f.threshold[h]) << h;
  }
}

TEST(Filter, SingleTapKernelScalesEachChannel) { expect_worked_example("single_tap", 0.1, 1.0); }

TEST(Filter, ConstantSpectrumIsFlatInsideAndCutOffAtTheEnds) {
  expect_worked_example("flat", 4.0, 3.0);
  // Inside, every channel sums the same taps in the same order.
  const Filtered f = run(std::vector<double>(60, 10.0), 4.0, 3.0);
  for (std::size_t h = 13; h <= 47; ++h) EXPECT_SAME_BITS(f.response[12], f.response[h]) << h;
}

TEST(Filter, SigmaFactorSignsTheThreshold) {
  const std::vector<double> spectrum = {4.0, 0.0, 1.0, 5.0, 2.0};
  const Filtered one = run(spectrum, 2.0, 1.0);
  struct Case {
    double sigma;
    double (*expected)(double sd);
  };
  const Case cases[] = {
      {0.0, [](double) { return -0.0; }},
      {3.0, [](double sd) { return -(sd * 3.0); }},
      {-1.0, [](double sd) { return sd; }},
      {std::nan(""), [](double) { return std::nan(""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    const Filtered f = run(spectrum, 2.0, c.sigma);
    for (std::size_t h = 0; h < spectrum.size(); ++h) {
      EXPECT_SAME_BITS(one.response[h], f.response[h]);
      EXPECT_SAME_BITS(c.expected(-one.threshold[h]), f.threshold[h]);
    }
  }
}

TEST(Filter, NanSpreadsOverTheKernelAndNegativeVarianceGivesNanThreshold) {
  std::vector<double> spectrum(40, 3.0);
  spectrum[20] = std::nan("");
  const Filtered f = run(spectrum, 2.0, 3.0);  // half-width 6
  for (std::size_t h = 0; h < 40; ++h) {
    const bool near = h >= 14 && h <= 26;
    EXPECT_EQ(std::isnan(f.response[h]), near) << h;
    EXPECT_EQ(std::isnan(f.threshold[h]), near) << h;
  }

  const Filtered negative = run({0.0, -5.0, 0.0}, 0.1, 3.0);
  EXPECT_SAME_BITS(-554.6 * -5.0, negative.response[1]);
  EXPECT_TRUE(std::isnan(negative.threshold[1]));
}

TEST(Filter, WritesExactlyTheRange) {
  const std::vector<double> spectrum(30, 2.0);
  const Filtered whole = run(spectrum, 3.0, 3.0);
  const Filtered part = run(spectrum, 3.0, 3.0, 5, 17);
  for (std::size_t h = 0; h < 30; ++h) {
    const bool inside = h >= 5 && h < 17;
    EXPECT_SAME_BITS(inside ? whole.response[h] : untouched, part.response[h]);
    EXPECT_SAME_BITS(inside ? whole.threshold[h] : untouched, part.threshold[h]);
  }
  const Filtered empty = run(spectrum, 3.0, 3.0, 9, 9);
  for (double v : empty.response) ASSERT_EQ(v, untouched);
}

TEST(Filter, NoKernelWritesNanOverTheRangeOnly) {
  const Filtered f = run(std::vector<double>(10, 1.0), 0.0, 3.0, 2, 6);
  for (std::size_t h = 0; h < 10; ++h) {
    const bool inside = h >= 2 && h < 6;
    EXPECT_EQ(std::isnan(f.response[h]), inside) << h;
    EXPECT_EQ(std::isnan(f.threshold[h]), inside) << h;
    if (!inside) {
      EXPECT_EQ(f.response[h], untouched);
    }
  }
  EXPECT_EQ(build_kernel(0.0, nullptr), no_kernel);
}

}  // namespace
