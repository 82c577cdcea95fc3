// Significant local minima of the filter response.
#ifndef MORVELT_CORE_LOCATOR_H
#define MORVELT_CORE_LOCATOR_H

#if defined(__SSE2__) && !defined(MORVELT_SCALAR_REFERENCE)
#include <emmintrin.h>
#endif

namespace morvelt::core {

namespace detail {

// Hands channel i, which passed the three tests, and the vertex of the
// parabola through its response and its neighbours' to the sink.
template <class Sink>
inline void report_minimum(const double* filtered, int i, Sink& sink) {
  const double a = filtered[i - 1];
  const double b = filtered[i];
  const double d = filtered[i + 1];
  const double numerator = d - a;
  const double denominator = ((b + b) - a) - d;
  const double position = (numerator / denominator) * 0.5 + static_cast<double>(i);
  sink(i, position);
}

// Tests channels first ... count-2 one at a time.
template <class Sink>
inline void scan_channels(const double* filtered, const double* threshold, int first, int count,
                          Sink& sink) {
  for (int i = first; i < count - 1; ++i) {
    const double a = filtered[i - 1];
    const double b = filtered[i];
    const double d = filtered[i + 1];
    // Ordered comparisons: any NaN fails them and suppresses the peak.
    if (!(a >= b)) continue;
    if (!(d >= b)) continue;
    if (!(threshold[i] > b)) continue;
    report_minimum(filtered, i, sink);
  }
}

}  // namespace detail

// Calls sink(channel, position) for every channel i in 1 ... count-2, in
// ascending order, where filtered[i-1] >= filtered[i] <= filtered[i+1] and
// threshold[i] > filtered[i]. The position is the vertex of the parabola
// through the three responses, unclamped and unguarded (a zero denominator
// gives NaN or an infinity). The first and last channel lack a neighbour and
// are never reported; nothing outside 0 ... count-1 is read.
//
// The plain loop that states the tests; the reference for locate_minima.
template <class Sink>
void locate_minima_scalar(const double* filtered, const double* threshold, int count, Sink&& sink) {
  detail::scan_channels(filtered, threshold, 1, count, sink);
}

// The same channels and positions as locate_minima_scalar. On a noisy
// response the scalar tests mispredict about every other channel; here two
// channels are tested at once without a branch, and only the rare channels
// that pass take one.
template <class Sink>
void locate_minima(const double* filtered, const double* threshold, int count, Sink&& sink) {
  int i = 1;
#if defined(__SSE2__) && !defined(MORVELT_SCALAR_REFERENCE)
  // Channel i + 1 must have its right neighbour, i + 2, inside the spectrum.
  for (; i + 2 < count; i += 2) {
    const __m128d a = _mm_loadu_pd(filtered + i - 1);
    const __m128d b = _mm_loadu_pd(filtered + i);
    const __m128d d = _mm_loadu_pd(filtered + i + 1);
    const __m128d t = _mm_loadu_pd(threshold + i);
    // The ordered compares are false for NaN, as the scalar tests are.
    const __m128d left = _mm_cmpge_pd(a, b);
    const __m128d right = _mm_cmpge_pd(d, b);
    const __m128d below = _mm_cmpgt_pd(t, b);
    const int passed = _mm_movemask_pd(_mm_and_pd(_mm_and_pd(left, right), below));
    if (passed == 0) continue;
    if ((passed & 1) != 0) detail::report_minimum(filtered, i, sink);
    if ((passed & 2) != 0) detail::report_minimum(filtered, i + 1, sink);
  }
#endif
  detail::scan_channels(filtered, threshold, i, count, sink);
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_LOCATOR_H
