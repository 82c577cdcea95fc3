#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/block_pass.h"
#include "core/height.h"
#include "core/kernel.h"
#include "morvelt.h"
#include "support/guarded.h"
#include "support/same_bits.h"

namespace {

using morvelt_test::Guarded;

constexpr double guard = -12345.5;
constexpr int int_guard = 0x5a5a5a5a;

struct Search {
  Guarded<double> filtered;
  Guarded<double> threshold;
  Guarded<double> positions;
  Guarded<int> heights;
  int found;
};

// Output arrays of exactly count values, filled with `prefill`.
Search search(std::vector<double> spectrum, std::vector<double> coefficients, int block_span,
              double sigma = 3.0, double prefill = 0.0, double reserved = 0.0) {
  const std::size_t n = spectrum.size();
  Search s{Guarded<double>(n, prefill, guard), Guarded<double>(n, prefill, guard),
           Guarded<double>(n, guard, guard), Guarded<int>(n, int_guard, int_guard), 0};
  s.found = morvelt_fwhm(spectrum.data(), s.filtered.data(), s.threshold.data(), s.positions.data(),
                         s.heights.data(), sigma, static_cast<int>(n), reserved,
                         coefficients.data(), block_span);
  EXPECT_TRUE(s.filtered.guards_intact());
  EXPECT_TRUE(s.threshold.guards_intact());
  EXPECT_TRUE(s.positions.guards_intact());
  EXPECT_TRUE(s.heights.guards_intact());
  return s;
}

TEST(CalibratedWidth, NonPositiveCountTouchesNothing) {
  for (int count : {0, -1, INT_MIN}) {
    for (int span : {0, 1000, INT_MAX}) {
      EXPECT_EQ(
          morvelt_fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 3.0, count, 0.0, nullptr, span),
          0);
    }
  }
}

TEST(CalibratedWidth, BlockSpanSetsTheFilteredChannels) {
  // The last channel of the last block and everything after it keep the
  // caller's values.
  const struct {
    int block_span;
    std::size_t first_unfiltered;
  } cases[] = {{-5, 127},  {0, 127},   {100, 127}, {127, 127}, {128, 127},
               {255, 127}, {256, 255}, {300, 255}, {1000, 895}};
  const std::vector<double> spectrum(1000, 20.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block_span);
    const Search s = search(spectrum, {3.0, 0.0, 0.0}, c.block_span, 3.0, guard);
    for (std::size_t h = 0; h < 1000; ++h) {
      ASSERT_EQ(s.filtered[h] == guard, h >= c.first_unfiltered) << h;
      ASSERT_EQ(s.threshold[h] == guard, h >= c.first_unfiltered) << h;
    }
  }
}

TEST(CalibratedWidth, NeverWritesAtOrBeyondCount) {
  // One block would reach channel 126, seven blocks channel 894.
  const struct {
    std::size_t count;
    int block_span;
  } cases[] = {{10, 0}, {300, 1000}, {1, 128}, {130, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<double> spectrum(c.count, 7.0);
    search(spectrum, {3.0, 0.1, 0.0}, c.block_span);  // checks the guards
  }
}

TEST(CalibratedWidth, HeightTruncatesTowardZeroOrGivesIntMin) {
  using morvelt::core::truncate_height;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int height;
  } cases[] = {{12.9, 12},
               {-3.7, -3},
               {2147483647.5, 2147483647},
               {2147483648.0, INT_MIN},
               {-2147483648.9, INT_MIN},
               {-2147483649.0, INT_MIN},
               {std::nan(""), INT_MIN},
               {inf, INT_MIN},
               {-inf, INT_MIN},
               {-0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(truncate_height(c.value), c.height) << c.value;
}

TEST(CalibratedWidth, BlockWithoutKernelFillsItsOwnChannelsWithNan) {
  // FWHM = 4 - 0.02 x: blocks 0 and 1 are valid, blocks 2 and 3 (x = 255,
  // 383) are negative. Channels 255 and 383 would only be reached back to by
  // those blocks, so they keep the caller's values.
  const Search s = search(std::vector<double>(512, 30.0), {4.0, 0.0, -0.02}, 512, 3.0, guard);
  for (std::size_t h = 0; h < 512; ++h) {
    SCOPED_TRACE(h);
    if (h < 255) {
      ASSERT_TRUE(std::isfinite(s.filtered[h]) && std::isfinite(s.threshold[h]));
    } else if (h == 255 || h >= 511) {
      ASSERT_EQ(s.filtered[h], guard);
      ASSERT_EQ(s.threshold[h], guard);
    } else if (h == 383) {
      ASSERT_EQ(s.filtered[h], guard);
    } else {
      ASSERT_TRUE(std::isnan(s.filtered[h]) && std::isnan(s.threshold[h]));
    }
  }

  // An invalid first block: the next block still reaches back over its end.
  const Search first = search(std::vector<double>(400, 30.0), {0.0, 0.5, 0.0}, 400);
  // Block 1: FWHM(127) = 5.63..., w = 3.59..., half-width 10.
  for (std::size_t h = 0; h < 118; ++h) ASSERT_TRUE(std::isnan(first.filtered[h])) << h;
  for (std::size_t h = 118; h < 383; ++h) ASSERT_TRUE(std::isfinite(first.filtered[h])) << h;
}

// The block pass that filters each channel once, by the block whose value
// stands, against the plain pass in which every block filters its whole
// range: the same bits in every channel, and the same channels untouched.
TEST(CalibratedWidth, BlockPassMatchesThePlainPass) {
  const double models[][3] = {
      {3.0, 0.0, 0.0},     // one kernel for every block
      {0.157, 0.0, 0.0},   // single taps: no reach-back at all
      {300.0, 0.0, 0.0},   // capped at U = 499: four blocks reach back over one
      {-300.0, 0.0, 0.6},  // invalid, then widening so fast that each block
                           // reaches back past the one before it
      {2.0, 1.0, -0.01},   // widening, then narrowing
      {4.0, 0.0, -0.02},   // invalid from block 2 on
      {0.0, 0.5, 0.0},     // invalid block 0 only
      {std::nan(""), 0.1, 0.0},
      {2.0, 0.1, 0.001},
  };
  std::mt19937_64 random(16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double prefill = -4321.0;
  for (const int count : {1, 2, 127, 128, 129, 500, 1000, 3001}) {
    std::vector<double> spectrum(static_cast<std::size_t>(count));
    for (double& y : spectrum) y = unit(random) < 0.4 ? 0.0 : std::floor(unit(random) * 500.0);
    for (const auto& model : models) {
      for (const int span : {0, 128, 300, 1000, count, 1 << 20}) {
        SCOPED_TRACE(::testing::Message() << count << " channels, model " << model[0] << " "
                                          << model[1] << " " << model[2] << ", span " << span);
        const auto n = static_cast<std::size_t>(count);
        std::vector<double> filtered(n, prefill);
        std::vector<double> threshold(n, prefill);
        std::vector<double> filtered_plain(n, prefill);
        std::vector<double> threshold_plain(n, prefill);
        std::vector<double> table(morvelt::core::kernel_capacity, 0.0);
        std::vector<double> table_plain(morvelt::core::kernel_capacity, 0.0);
        morvelt::core::filter_blocks({spectrum.data(), count, model, span, 3.0, table.data(),
                                      filtered.data(), threshold.data()});
        morvelt::core::filter_blocks_plain({spectrum.data(), count, model, span, 3.0,
                                            table_plain.data(), filtered_plain.data(),
                                            threshold_plain.data()});
        for (std::size_t h = 0; h < n; ++h) {
          ASSERT_EQ(morvelt_test::bits(filtered_plain[h]), morvelt_test::bits(filtered[h]))
              << "channel " << h;
          ASSERT_EQ(morvelt_test::bits(threshold_plain[h]), morvelt_test::bits(threshold[h]))
              << "channel " << h;
        }
      }
    }
  }
}

}  // namespace
