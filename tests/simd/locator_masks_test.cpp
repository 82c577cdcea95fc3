// Each mask builder of the locator that the CPU can run, bit for bit against
// the three tests channel by channel, on responses full of ties, NaNs and
// signed zeros.
#include "core/filter_variants.h"

#if defined(__SSE2__) && defined(__GNUC__)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/locator_masks.h"

namespace {

using morvelt::core::mask_channels;
using morvelt::core::MinimaMasksFunction;

std::uint64_t plain_mask(const std::vector<double>& f, const std::vector<double>& t, int first) {
  std::uint64_t mask = 0;
  for (int k = 0; k < mask_channels; ++k) {
    const int channel = first + k;
    const auto i = static_cast<std::size_t>(channel);
    if (f[i - 1] >= f[i] && f[i + 1] >= f[i] && t[i] > f[i]) mask |= std::uint64_t{1} << k;
  }
  return mask;
}

void expect_plain_masks(MinimaMasksFunction fill, const char* name) {
  std::mt19937_64 random(64);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {-3.0, -2.0, -2.0, -1.0, 0.0, -0.0, 1.0, nan, -1e300, 0.5};
  std::uniform_int_distribution<int> pick(0, 9);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + round % 8;
    const int i = 1 + round % 5;
    // Exactly the channels the builder may read: filtered up to i + 64n.
    const int channels = i + mask_channels * n + 1;
    const auto size = static_cast<std::size_t>(channels);
    std::vector<double> filtered(size);
    std::vector<double> threshold(size);
    for (std::size_t k = 0; k < size; ++k) {
      filtered[k] = values[pick(random)];
      threshold[k] = values[pick(random)];
    }
    std::uint64_t masks[8];
    fill(filtered.data(), threshold.data(), i, n, masks);
    for (int m = 0; m < n; ++m) {
      ASSERT_EQ(masks[m], plain_mask(filtered, threshold, i + mask_channels * m))
          << name << ", round " << round << ", mask " << m;
    }
  }
}

TEST(LocatorMasks, Sse2MatchesTheThreeTests) {
  expect_plain_masks(morvelt::core::minima_masks_sse2, "sse2");
}

TEST(LocatorMasks, Avx2MatchesTheThreeTests) {
  if (!morvelt::core::cpu_supports(morvelt::core::CpuFeature::avx2)) {
    GTEST_SKIP() << "the CPU has no AVX2";
  }
  expect_plain_masks(morvelt::core::minima_masks_avx2, "avx2");
}

TEST(LocatorMasks, TheCallPicksAvx2WhereTheCpuHasIt) {
  const bool avx2 = morvelt::core::cpu_supports(morvelt::core::CpuFeature::avx2);
  EXPECT_EQ(morvelt::core::chosen_minima_masks(),
            avx2 ? morvelt::core::minima_masks_avx2 : morvelt::core::minima_masks_sse2);
}

}  // namespace

#endif
