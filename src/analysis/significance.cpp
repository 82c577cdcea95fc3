#include "analysis/significance.h"

#include <limits>

#include "analysis/library_core.h"

#if defined(__SSE2__) && defined(__GNUC__) && !defined(MORVELT_SCALAR_REFERENCE)
#define MORVELT_SIGNIFICANCE_LANES 1
#include <immintrin.h>
#else
#define MORVELT_SIGNIFICANCE_LANES 0
#endif

namespace morvelt::analysis {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double ratio_of(double response, double threshold, double negative_sigma) {
  const double sd = threshold / negative_sigma;
  if (sd > 0.0) return response / sd;
  return response == 0.0 ? 0.0 : not_a_number;
}

#if MORVELT_SIGNIFICANCE_LANES
// Both divisions in every lane, then the ratio where the s.d. is positive,
// else zero for a zero response and NaN for any other: the compares are
// ordered, so a NaN s.d. or response takes the same branch as the scalar
// tests do, and a lane's division rounds as the scalar one does.
std::size_t ratios_sse2(const double* filtered, const double* threshold, double negative_sigma,
                        double* out, std::size_t n) {
  const __m128d divisor = _mm_set1_pd(negative_sigma);
  const __m128d nan = _mm_set1_pd(not_a_number);
  const __m128d zero = _mm_setzero_pd();
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d r = _mm_loadu_pd(filtered + i);
    const __m128d sd = _mm_div_pd(_mm_loadu_pd(threshold + i), divisor);
    const __m128d q = _mm_div_pd(r, sd);
    const __m128d positive = _mm_cmpgt_pd(sd, zero);
    const __m128d other = _mm_andnot_pd(_mm_cmpeq_pd(r, zero), nan);
    _mm_storeu_pd(out + i, _mm_or_pd(_mm_and_pd(positive, q), _mm_andnot_pd(positive, other)));
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t ratios_avx2(const double* filtered,
                                                        const double* threshold,
                                                        double negative_sigma, double* out,
                                                        std::size_t n) {
  const __m256d divisor = _mm256_set1_pd(negative_sigma);
  const __m256d nan = _mm256_set1_pd(not_a_number);
  const __m256d zero = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d r = _mm256_loadu_pd(filtered + i);
    const __m256d sd = _mm256_div_pd(_mm256_loadu_pd(threshold + i), divisor);
    const __m256d q = _mm256_div_pd(r, sd);
    const __m256d positive = _mm256_cmp_pd(sd, zero, _CMP_GT_OQ);
    const __m256d other = _mm256_andnot_pd(_mm256_cmp_pd(r, zero, _CMP_EQ_OQ), nan);
    _mm256_storeu_pd(out + i, _mm256_blendv_pd(other, q, positive));
  }
  return i;
}
#endif

}  // namespace

void response_over_sd_plain(const double* filtered, const double* threshold, double sigma,
                            double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = ratio_of(filtered[i], threshold[i], -sigma);
}

void response_over_sd(const double* filtered, const double* threshold, double sigma, double* out,
                      std::size_t n) {
  std::size_t done = 0;
#if MORVELT_SIGNIFICANCE_LANES
  done = core::cpu_supports(core::CpuFeature::avx2)
             ? ratios_avx2(filtered, threshold, -sigma, out, n)
             : ratios_sse2(filtered, threshold, -sigma, out, n);
#endif
  response_over_sd_plain(filtered + done, threshold + done, sigma, out + done, n - done);
}

}  // namespace morvelt::analysis

#undef MORVELT_SIGNIFICANCE_LANES
