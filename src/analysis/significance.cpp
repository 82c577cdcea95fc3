#include "analysis/significance.h"

#include <cmath>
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

// Values inside [2^-900, 2^900] keep every product, remainder and
// correction above the subnormals and below overflow.
constexpr double safe_low = 0x1p-900;
constexpr double safe_high = 0x1p900;

// A divisor whose reciprocal's two parts are normal numbers.
bool divides_without_division(double d) {
  const double m = std::fabs(d);
  return m >= 0x1p-500 && m <= 0x1p500;
}

// All ones in the lanes whose magnitude lies in [safe_low, safe_high]; NaN
// fails the ordered compares.
__attribute__((target("avx2"), always_inline)) inline __m256d in_safe_range(__m256d x) {
  const __m256d m = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_and_pd(_mm256_cmp_pd(m, _mm256_set1_pd(safe_low), _CMP_GE_OQ),
                       _mm256_cmp_pd(m, _mm256_set1_pd(safe_high), _CMP_LE_OQ));
}

// t / d for the one d of a call, without a division: q0 from a two-part
// reciprocal yh + yl is within an ulp of the quotient, the FMA's remainder
// t - q0 d is then exact, and one correction with yh = RN(1/d) rounds to
// the quotient's correctly rounded value (Markstein's theorem), the bits the
// division gives. The FMA only makes the remainder exact: what is stored
// is that correctly rounded quotient. The theorem needs every value
// well inside the exponent range: a vector with any lane outside it (zeros,
// subnormals, infinities and NaN among them) divides instead. The division
// by the constant was half of the ratio's time, its divider shared with the
// second division.
__attribute__((target("avx2,fma"))) std::size_t ratios_avx2_fma(const double* filtered,
                                                                const double* threshold,
                                                                double negative_sigma, double* out,
                                                                std::size_t n) {
  const __m256d d = _mm256_set1_pd(negative_sigma);
  const __m256d yh = _mm256_set1_pd(1.0 / negative_sigma);
  // 1 - yh d is exact; over d it is the reciprocal's second part.
  const __m256d yl = _mm256_div_pd(_mm256_fnmadd_pd(yh, d, _mm256_set1_pd(1.0)), d);
  const __m256d nan = _mm256_set1_pd(not_a_number);
  const __m256d zero = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d t = _mm256_loadu_pd(threshold + i);
    const __m256d q0 = _mm256_fmadd_pd(t, yh, _mm256_mul_pd(t, yl));
    const __m256d remainder = _mm256_fnmadd_pd(q0, d, t);
    __m256d sd = _mm256_fmadd_pd(remainder, yh, q0);
    if (_mm256_movemask_pd(_mm256_and_pd(in_safe_range(t), in_safe_range(q0))) != 0xF) {
      sd = _mm256_div_pd(t, d);
    }
    const __m256d r = _mm256_loadu_pd(filtered + i);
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
  if (!core::cpu_supports(core::CpuFeature::avx2)) {
    done = ratios_sse2(filtered, threshold, -sigma, out, n);
  } else if (__builtin_cpu_supports("fma") && divides_without_division(-sigma)) {
    done = ratios_avx2_fma(filtered, threshold, -sigma, out, n);
  } else {
    done = ratios_avx2(filtered, threshold, -sigma, out, n);
  }
#endif
  response_over_sd_plain(filtered + done, threshold + done, sigma, out + done, n - done);
}

}  // namespace morvelt::analysis

#undef MORVELT_SIGNIFICANCE_LANES
