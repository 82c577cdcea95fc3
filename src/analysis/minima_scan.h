// The two scans of the layer's minima search: the test of up to 64 channels
// at once, as a bit mask (a noisy response makes a branch per channel
// mispredict at every other one), and the highest response between two
// minima.
#ifndef MORVELT_ANALYSIS_MINIMA_SCAN_H
#define MORVELT_ANALYSIS_MINIMA_SCAN_H

#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morvelt::analysis {

// Bit j is set when channel first + j (j < count <= 64) is a minimum of the
// response r below its threshold t, which is negative:
// r[i - 1] > r[i] <= r[i + 1] and r[i] < t[i] < 0. Reads r[first - 1] ...
// r[first + count] and t[first] ... t[first + count - 1]. Any comparison
// with NaN fails.
inline std::uint64_t minima_mask_plain(const double* r, const double* t, int first, int count) {
  std::uint64_t mask = 0;
  for (int j = 0; j < count; ++j) {
    const int i = first + j;
    const double b = r[i];
    const bool hit = (r[i - 1] > b) & (r[i + 1] >= b) & (b < t[i]) & (t[i] < 0.0);
    mask |= static_cast<std::uint64_t>(hit) << j;
  }
  return mask;
}

// The same two channels per compare. The packed compares are the scalar
// ones lane by lane (ordered, false with NaN), so the bits are the same.
inline std::uint64_t minima_mask(const double* r, const double* t, int first, int count) {
#if defined(__SSE2__) || defined(_M_X64)
  std::uint64_t mask = 0;
  const __m128d zero = _mm_setzero_pd();
  int j = 0;
  for (; j + 2 <= count; j += 2) {
    const int i = first + j;
    const __m128d b = _mm_loadu_pd(r + i);
    const __m128d tt = _mm_loadu_pd(t + i);
    const __m128d hit = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(_mm_loadu_pd(r + i - 1), b),
                                              _mm_cmpge_pd(_mm_loadu_pd(r + i + 1), b)),
                                   _mm_and_pd(_mm_cmplt_pd(b, tt), _mm_cmplt_pd(tt, zero)));
    mask |= static_cast<std::uint64_t>(_mm_movemask_pd(hit)) << j;
  }
  if (j < count) mask |= minima_mask_plain(r, t, first + j, count - j) << j;
  return mask;
#else
  return minima_mask_plain(r, t, first, count);
#endif
}

// The largest of r[from] ... r[to - 1], NaN ignored; -infinity when none.
// Four running maxima instead of one chain: the maximum of numbers does not
// depend on their order (only which of 0 and -0 is returned does).
inline double highest_between(const double* r, int from, int to) {
  constexpr double none = -std::numeric_limits<double>::infinity();
  double top[4] = {none, none, none, none};
  int k = from;
  for (; k + 4 <= to; k += 4) {
    for (int j = 0; j < 4; ++j) top[j] = top[j] < r[k + j] ? r[k + j] : top[j];
  }
  for (; k < to; ++k) top[0] = top[0] < r[k] ? r[k] : top[0];
  const double a = top[0] < top[1] ? top[1] : top[0];
  const double b = top[2] < top[3] ? top[3] : top[2];
  return a < b ? b : a;
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_MINIMA_SCAN_H
