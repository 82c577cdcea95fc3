/*
 * Packs the three minimum tests of 64 consecutive channels into one 64-bit mask, in an SSE2 and an
 * AVX2 version that set the same bits. locate_minima fetches one of them per call and reports the
 * channels of the set bits.
 */
#if defined(__SSE2__) && defined(__GNUC__)

#include "core/locator_masks.h"

#include <immintrin.h>

#include "core/filter_variants.h"

namespace morvelt::core {

void minima_masks_sse2(const double* filtered, const double* threshold, int i, int n,
                       std::uint64_t* masks) {
  for (int m = 0; m < n; ++m) {
    const int first = i + mask_channels * m;
    std::uint64_t mask = 0;
#pragma GCC unroll 32
    for (int p = 0; p < mask_channels / 2; ++p) {
      // With first 1, p = 5 tests channels 11 and 12 into bits 10 and 11.
      mask |= minima_pair(filtered, threshold, first + 2 * p) << (2 * p);
    }
    masks[m] = mask;
  }
}

__attribute__((target("avx2"))) void minima_masks_avx2(const double* filtered,
                                                       const double* threshold, int i, int n,
                                                       std::uint64_t* masks) {
  for (int m = 0; m < n; ++m) {
    const int first = i + mask_channels * m;
    std::uint64_t mask = 0;
#pragma GCC unroll 16
    for (int q = 0; q < mask_channels / 4; ++q) {
      const int at = first + 4 * q;
      // Neighbours come from loads shifted by one channel, hence unaligned loads and the need for
      // i >= 1.
      const __m256d a = _mm256_loadu_pd(filtered + at - 1);
      const __m256d b = _mm256_loadu_pd(filtered + at);
      const __m256d d = _mm256_loadu_pd(filtered + at + 1);
      const __m256d t = _mm256_loadu_pd(threshold + at);
      // Ordered, so false for NaN, as the scalar tests are.
      const __m256d left = _mm256_cmp_pd(a, b, _CMP_GE_OQ);
      const __m256d right = _mm256_cmp_pd(d, b, _CMP_GE_OQ);
      const __m256d below = _mm256_cmp_pd(t, b, _CMP_GT_OQ);
      const int passed = _mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(left, right), below));
      // Widened before the shift: q reaches 15, and a shift by 60 is undefined for an int.
      mask |= static_cast<std::uint64_t>(passed) << (4 * q);
    }
    masks[m] = mask;
  }
}

MinimaMasksFunction chosen_minima_masks() {
  return cpu_supports(CpuFeature::avx2) ? minima_masks_avx2 : minima_masks_sse2;
}

}  // namespace morvelt::core

#endif
