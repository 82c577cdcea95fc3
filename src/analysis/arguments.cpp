#include "analysis/arguments.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#define MORVELT_COUNTS_AVX2 1
#include <immintrin.h>
#else
#define MORVELT_COUNTS_AVX2 0
#endif

#include "analysis/library_core.h"
#include "analysis/tuning.h"
#include "morvelt/analysis.hpp"

namespace morvelt {

ArgumentError::ArgumentError(std::string argument, const std::string& why)
    : std::invalid_argument(argument + " " + why), argument_(std::move(argument)) {}

namespace analysis {

bool kernel_width_valid(double kernel_width) {
  // The library builds a kernel for the width, and one it need not cap.
  return core::kernel_half_width(kernel_width) != core::no_kernel &&
         3.0 * kernel_width < core::max_half_width + 1;
}

void check_first_channel(int first_channel, std::size_t length) {
  if (length == 0) return;
  // In 64 bits, so that the sum itself cannot overflow.
  const bool fits =
      length <= static_cast<std::size_t>(INT_MAX) &&
      static_cast<long long>(first_channel) + static_cast<long long>(length) - 1 <= INT_MAX;
  if (!fits) {
    throw ArgumentError("first_channel",
                        std::to_string(first_channel) + " with " + std::to_string(length) +
                            " channels numbers the last channel past " + std::to_string(INT_MAX));
  }
}

std::string shown(double value) {
  // %.17g, not std::to_string: a width of 1e-200 must not read as 0.000000.
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace analysis

namespace {

void check_positive_finite(const char* argument, double value) {
  if (!(std::isfinite(value) && value > 0.0)) {
    throw ArgumentError(argument,
                        "must be positive and finite (got " + analysis::shown(value) + ")");
  }
}

void check_model_finite(const char* argument, const Resolution& model) {
  if (!(std::isfinite(model.k0) && std::isfinite(model.k1) && std::isfinite(model.k2))) {
    throw ArgumentError(argument, "must have three finite coefficients");
  }
}

#if defined(__SSE2__) || defined(_M_X64)
// Whether counts[i ...] are valid, i moved past the channels taken.
bool counts_valid_sse2(const double* counts, std::size_t n, std::size_t& i) {
  const __m128d zero = _mm_setzero_pd();
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const auto valid_pair = [&](std::size_t at) {
    const __m128d c = _mm_loadu_pd(counts + at);
    return _mm_and_pd(_mm_cmpge_pd(c, zero), _mm_cmple_pd(c, largest));
  };
  // Four chains, eight channels a step: one chain waited on itself and was
  // a tenth of an exact call.
  __m128d valid[4];
  for (__m128d& v : valid) v = _mm_cmpeq_pd(zero, zero);  // all ones
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 4; ++k) valid[k] = _mm_and_pd(valid[k], valid_pair(i + 2 * k));
  }
  for (; i + 2 <= n; i += 2) valid[0] = _mm_and_pd(valid[0], valid_pair(i));
  return _mm_movemask_pd(
             _mm_and_pd(_mm_and_pd(valid[0], valid[1]), _mm_and_pd(valid[2], valid[3]))) == 3;
}
#endif

#if MORVELT_COUNTS_AVX2
// The same test four channels per compare, in two chains: with two per
// compare the check was 6 % of an exact call.
__attribute__((target("avx2"))) bool counts_valid_avx2(const double* counts, std::size_t n,
                                                       std::size_t& i) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  __m256d valid[2];
  for (__m256d& v : valid) v = _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ);  // all ones
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 2; ++k) {
      const __m256d c = _mm256_loadu_pd(counts + i + 4 * k);
      valid[k] = _mm256_and_pd(valid[k], _mm256_and_pd(_mm256_cmp_pd(c, zero, _CMP_GE_OQ),
                                                       _mm256_cmp_pd(c, largest, _CMP_LE_OQ)));
    }
  }
  return _mm256_movemask_pd(_mm256_and_pd(valid[0], valid[1])) == 0xF;
}
#endif

// Finite and not negative: 0 <= c <= the largest double (NaN fails both).
bool all_counts_valid(const double* counts, std::size_t n, bool avx2) {
  std::size_t i = 0;
  bool good = true;
#if MORVELT_COUNTS_AVX2
  good = avx2 ? counts_valid_avx2(counts, n, i) : counts_valid_sse2(counts, n, i);
#elif defined(__SSE2__) || defined(_M_X64)
  (void)avx2;
  good = counts_valid_sse2(counts, n, i);
#else
  (void)avx2;
#endif
  for (; i < n; ++i)
    good = good && counts[i] >= 0.0 && counts[i] <= std::numeric_limits<double>::max();
  return good;
}

}  // namespace

void check_options(const SearchOptions& options) {
  check_positive_finite("sigma", options.sigma);
  const int widths = int{options.fwhm.has_value()} + int{options.fwhm_kev.has_value()} +
                     int{options.resolution.has_value()} + int{options.kernel_width.has_value()} +
                     int{options.library_resolution.has_value()};
  if (widths > 1) {
    throw ArgumentError("fwhm",
                        "give at most one of fwhm, fwhm_kev, resolution, kernel_width and "
                        "library_resolution");
  }
  if (options.block_span && !options.library_resolution) {
    throw ArgumentError("block_span", "needs library_resolution");
  }
  if (options.fwhm) {
    check_positive_finite("fwhm", *options.fwhm);
    if (*options.fwhm < analysis::min_peak_fwhm) {
      throw ArgumentError("fwhm", "must be at least " + analysis::shown(analysis::min_peak_fwhm) +
                                      " channels (got " + analysis::shown(*options.fwhm) + ")");
    }
    if (*options.fwhm > analysis::max_kernel_width) {
      throw ArgumentError("fwhm", "is too wide for the library's kernel: at most " +
                                      analysis::shown(analysis::max_kernel_width) +
                                      " channels (got " + analysis::shown(*options.fwhm) + ")");
    }
  }
  if (options.fwhm_kev) check_positive_finite("fwhm_kev", *options.fwhm_kev);
  if (options.resolution) check_model_finite("resolution", *options.resolution);
  if (options.kernel_width && !analysis::kernel_width_valid(*options.kernel_width)) {
    throw ArgumentError("kernel_width", "must be positive and finite with 3 * width < 500 (got " +
                                            analysis::shown(*options.kernel_width) + ")");
  }
  if (options.library_resolution)
    check_model_finite("library_resolution", *options.library_resolution);
}

void check_counts(const double* counts, std::size_t length) {
  if (length > static_cast<std::size_t>(INT_MAX)) {
    throw ArgumentError("counts", "has more than " + std::to_string(INT_MAX) + " channels");
  }
  if (length > 0 && counts == nullptr) throw ArgumentError("counts", "is null");
  // A block at a time without a branch per channel; the channel is looked
  // for only once a block fails (NaN, infinity and negatives all fail).
  constexpr std::size_t block = 256;
  const bool avx2 = core::cpu_supports(core::CpuFeature::avx2);
  for (std::size_t from = 0; from < length; from += block) {
    const std::size_t to = std::min(length, from + block);
    if (all_counts_valid(counts + from, to - from, avx2)) continue;
    for (std::size_t i = from; i < to; ++i) {
      const double c = counts[i];
      if (!(std::isfinite(c) && c >= 0.0)) {
        throw ArgumentError("counts", "must be finite and not negative (channel " +
                                          std::to_string(i) + " holds " + analysis::shown(c) + ")");
      }
    }
  }
}

}  // namespace morvelt

#undef MORVELT_COUNTS_AVX2
