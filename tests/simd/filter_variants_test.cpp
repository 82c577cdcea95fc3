// Every filter variant the CPU can run, held bit for bit against the scalar
// loop on the same inputs, in the same process (so on the same kernel table).
#include "core/filter_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/filter.h"
#include "core/kernel.h"
#include "support/poisson_counts.h"

namespace morvelt::core {
// Test names and failure messages show the variant's name.
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks this name up
void PrintTo(const FilterVariant& variant, std::ostream* out) { *out << variant.name; }
}  // namespace morvelt::core

namespace {

using morvelt::core::build_kernel;
using morvelt::core::filter_range_scalar;
using morvelt::core::FilterVariant;
using morvelt::core::kernel_capacity;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Results agree when their bits do, except that the sign of a NaN is free:
// the compiler may turn the reference's -(sd * sigma) into sd * -sigma,
// which differs only there. NaN payloads must still agree.
bool same_result(double x, double y) {
  const std::uint64_t sign = 0x8000000000000000u;
  if (std::isnan(x) && std::isnan(y)) return (bits(x) & ~sign) == (bits(y) & ~sign);
  return bits(x) == bits(y);
}

// Outputs start as a value no filter writes, so that writes outside the
// range show too.
const double untouched = -12345.678;

struct FilterCase {
  std::vector<double> spectrum;
  std::vector<double> table;  // kernel_capacity entries
  int half_width;
  int first;
  int end;
  double sigma_factor;
};

FilterCase with_width(std::vector<double> spectrum, double width, int first, int end,
                      double sigma_factor) {
  FilterCase c{std::move(spectrum), std::vector<double>(kernel_capacity, 0.0), 0, first, end,
               sigma_factor};
  c.half_width = build_kernel(width, c.table.data());
  return c;
}

// Runs the variant and the scalar loop on the case and reports the first
// channel where filtered or threshold differ.
testing::AssertionResult matches_scalar(const FilterVariant& variant, const FilterCase& c) {
  const int count = static_cast<int>(c.spectrum.size());
  const int channels = std::max(count, c.end) + 8;
  const auto size = static_cast<std::size_t>(channels);
  std::vector<double> filtered(size, untouched);
  std::vector<double> threshold(size, untouched);
  std::vector<double> filtered_ref(size, untouched);
  std::vector<double> threshold_ref(size, untouched);
  variant.run(c.spectrum.data(), count, c.table.data(), c.half_width, c.first, c.end,
              c.sigma_factor, filtered.data(), threshold.data());
  filter_range_scalar(c.spectrum.data(), count, c.table.data(), c.half_width, c.first, c.end,
                      c.sigma_factor, filtered_ref.data(), threshold_ref.data());
  for (std::size_t h = 0; h < size; ++h) {
    if (!same_result(filtered[h], filtered_ref[h]) ||
        !same_result(threshold[h], threshold_ref[h])) {
      std::ostringstream text;
      text << "channel " << h << " (count " << count << ", U " << c.half_width << ", range "
           << c.first << ".." << c.end << "): " << std::hexfloat << "filtered " << filtered[h]
           << " vs " << filtered_ref[h] << ", threshold " << threshold[h] << " vs "
           << threshold_ref[h];
      return testing::AssertionFailure() << text.str();
    }
  }
  return testing::AssertionSuccess();
}

class FilterVariantTest : public testing::TestWithParam<FilterVariant> {};

std::vector<FilterVariant> variants() {
  const auto list = morvelt::core::supported_filter_variants();
  return {list.items, list.items + list.size};
}

INSTANTIATE_TEST_SUITE_P(Supported, FilterVariantTest, testing::ValuesIn(variants()),
                         [](const testing::TestParamInfo<FilterVariant>& variant) {
                           return std::string(variant.param.name);
                         });

std::vector<double> counts(int count, std::uint64_t seed, double zero_fraction) {
  const auto n = static_cast<std::size_t>(count);
  return morvelt_test::poisson_counts_with_zeros(std::vector<double>(n, 40.0),
                                                 std::vector<double>(n, zero_fraction), seed);
}

// Widths from a single tap up to the capped 999-tap kernel, with both sides
// of 511 taps (85 and 85.4), up to which the squares are tabled.
const double widths[] = {0.1,  1.0 / 3.0, 0.5,  1.0,  2.0,   2.5,   4.0,   7.3,
                         10.0, 33.3,      85.0, 85.4, 100.0, 166.0, 170.0, 1e6};

TEST_P(FilterVariantTest, MatchesScalarOverRandomRangesAndValues) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double specials[] = {0.0, -0.0, -3.5, nan, -nan, inf, -inf, 1e300, -1e300, 4e-320, 1e-5};
  for (int trial = 0; trial < 600; ++trial) {
    // Mostly small counts, where every channel is near an end, some large.
    const int count = trial % 10 == 0 ? 1 + static_cast<int>(unit(random) * 5000)
                                      : 1 + static_cast<int>(unit(random) * 300);
    auto spectrum = counts(count, random(), trial % 3 == 0 ? 0.7 : 0.05);
    if (trial % 4 == 1) {
      for (int s = 0; s < 3; ++s) {
        const auto at = static_cast<std::size_t>(unit(random) * count);
        spectrum[at] = specials[static_cast<std::size_t>(random() % std::size(specials))];
      }
    }
    const double width = widths[static_cast<std::size_t>(trial) % std::size(widths)];
    int first = static_cast<int>(unit(random) * (count + 1));
    int end = static_cast<int>(unit(random) * (count + 1));
    if (trial % 5 == 0) first = 0;
    if (trial % 7 == 0) end = count;
    if (first > end) std::swap(first, end);
    const double sigma = trial % 11 == 0 ? -2.0 : 3.0;
    ASSERT_TRUE(
        matches_scalar(GetParam(), with_width(std::move(spectrum), width, first, end, sigma)))
        << "trial " << trial << ", width " << width;
  }
}

// The ranges the calibrated-width search passes: 128-channel blocks reaching
// back by U, cut at count.
TEST_P(FilterVariantTest, MatchesScalarOverBlockRanges) {
  for (const int count : {1, 3, 4, 5, 127, 128, 200, 1000, 4099}) {
    const auto spectrum = counts(count, static_cast<std::uint64_t>(count), 0.7);
    for (const double width : {0.9, 2.0, 6.5, 40.0, 170.0}) {
      for (int start = 0; start - 499 < count; start += 128) {
        auto c = with_width(spectrum, width, 0, 0, 3.0);
        c.first = std::max(0, start - c.half_width);
        c.end = std::min(start + 127, count);
        ASSERT_TRUE(matches_scalar(GetParam(), c)) << "width " << width << ", start " << start;
      }
    }
  }
}

TEST_P(FilterVariantTest, MatchesScalarOnEdgeCases) {
  std::vector<double> squares_overflow(kernel_capacity, 0.0);
  for (int i = 0; i < 21; ++i) squares_overflow[static_cast<std::size_t>(i)] = 0.5;
  squares_overflow[13] = 1e200;  // squares to inf: zeros must be skipped, not multiplied in
  const std::vector<double> mixed = {0.0, 3.0, -0.0, 0.0, 7.0, 0.0, 0.0, 0.0, 2.0, 0.0,
                                     0.0, 1.0, 0.0,  0.0, 0.0, 5.0, 0.0, 0.0, 0.0, 0.0};
  const struct {
    const char* name;
    FilterCase c;
  } cases[] = {
      {"one channel", with_width({5.0}, 4.0, 0, 1, 3.0)},
      {"count below a vector", with_width({1.0, 0.0, 2.0}, 2.0, 0, 3, 3.0)},
      {"empty range", with_width(mixed, 4.0, 7, 7, 3.0)},
      {"reversed range", with_width(mixed, 4.0, 9, 3, 3.0)},
      {"no kernel writes NaN", with_width(mixed, -1.0, 2, 17, 3.0)},
      {"all zeros", with_width(std::vector<double>(300, 0.0), 4.0, 0, 300, 3.0)},
      {"negative zeros", with_width(std::vector<double>(50, -0.0), 2.0, 0, 50, 3.0)},
      {"sigma zero", with_width(mixed, 2.0, 0, 20, 0.0)},
      {"sigma NaN", with_width(mixed, 2.0, 0, 20, nan)},
      {"negative counts", with_width({-4.0, 2.0, -1.0, 0.0, 9.0, -7.0, 0.0, 3.0}, 1.0, 0, 8, 3.0)},
      {"square of the coefficient overflows", with_width(mixed, 1e-100, 0, 20, 3.0)},
      {"one square overflows off centre", {mixed, squares_overflow, 10, 0, 20, 3.0}},
      {"capped kernel on a short spectrum", with_width(mixed, 1000.0, 0, 20, 3.0)},
      {"single middle channel", with_width(counts(500, 7, 0.0), 170.0, 250, 251, 3.0)},
      {"last channel only", with_width(counts(500, 8, 0.0), 10.0, 499, 500, 3.0)},
      {"range past count", with_width(mixed, 4.0, 10, 70, 3.0)},
      {"range wholly past count", with_width(mixed, 1.0, 25, 60, 3.0)},
  };
  for (const auto& [name, c] : cases) EXPECT_TRUE(matches_scalar(GetParam(), c)) << name;
}

// NaN payloads pass through as in the scalar loop: each operation hands on
// its first NaN operand, and lanes keep the scalar operand order.
TEST_P(FilterVariantTest, PassesNaNPayloadsOnAsTheScalarLoopDoes) {
  auto spectrum = counts(400, 11, 0.5);
  std::uint64_t payload = 0x7ff8000000012345u;
  std::memcpy(&spectrum[100], &payload, sizeof payload);
  payload = 0xfff0000000000001u;  // signalling, negative, within reach of the first
  std::memcpy(&spectrum[105], &payload, sizeof payload);
  spectrum[200] = inf;
  spectrum[203] = -inf;  // inf - inf: the default NaN
  EXPECT_TRUE(matches_scalar(GetParam(), with_width(spectrum, 5.0, 0, 400, 3.0)));
}

TEST(FilterVariants, ScalarComesFirstAndNamesAreDistinct) {
  const auto list = morvelt::core::supported_filter_variants();
  ASSERT_GE(list.size, 1);
  EXPECT_STREQ(list.items[0].name, "scalar");
  for (int i = 0; i < list.size; ++i) {
    for (int k = i + 1; k < list.size; ++k) EXPECT_STRNE(list.items[i].name, list.items[k].name);
  }
}

// The best variant the CPU can run, by the CPU's own flags, is the one the
// call picks, and the last of the supported list.
TEST(FilterVariants, TheCallPicksTheBestVariantTheCpuSupports) {
#if MORVELT_FILTER_X86
  __builtin_cpu_init();
  const char* best = __builtin_cpu_supports("avx2")   ? "avx2"
                     : __builtin_cpu_supports("sse2") ? "sse2"
                                                      : "scalar";
#else
  const char* best = "scalar";
#endif
  const auto list = morvelt::core::supported_filter_variants();
  EXPECT_STREQ(morvelt::core::chosen_filter_variant().name, best);
  EXPECT_STREQ(list.items[list.size - 1].name, best);
}

// The list is the table, less what the CPU lacks, in the table's order.
TEST(FilterVariants, SupportedListFollowsTheTable) {
  const auto list = morvelt::core::supported_filter_variants();
  int next = 0;
  for (const FilterVariant& variant : morvelt::core::filter_variants) {
    if (!morvelt::core::cpu_supports(variant.needs)) continue;
    ASSERT_LT(next, list.size);
    EXPECT_STREQ(list.items[next].name, variant.name);
    EXPECT_EQ(list.items[next].run, variant.run);
    ++next;
  }
  EXPECT_EQ(next, list.size);
}

}  // namespace
