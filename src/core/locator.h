// Significant local minima of the filter response.
#ifndef MORVELT_CORE_LOCATOR_H
#define MORVELT_CORE_LOCATOR_H

// The fast path needs SSE2 and the GCC/Clang bit-scan builtin.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(MORVELT_SCALAR_REFERENCE)
#define MORVELT_LOCATOR_MASKS 1
#include <emmintrin.h>

#include <cstdint>
#else
#define MORVELT_LOCATOR_MASKS 0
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

#if MORVELT_LOCATOR_MASKS
namespace detail {

// Bit 0 set when channel at passes the three tests, bit 1 for channel at + 1;
// reads filtered[at-1 ... at+2] and threshold[at ... at+1].
inline std::uint64_t minima_pair(const double* filtered, const double* threshold, int at) {
  const __m128d a = _mm_loadu_pd(filtered + at - 1);
  const __m128d b = _mm_loadu_pd(filtered + at);
  const __m128d d = _mm_loadu_pd(filtered + at + 1);
  const __m128d t = _mm_loadu_pd(threshold + at);
  // The ordered compares are false for NaN, as the scalar tests are.
  const __m128d left = _mm_cmpge_pd(a, b);
  const __m128d right = _mm_cmpge_pd(d, b);
  const __m128d below = _mm_cmpgt_pd(t, b);
  return static_cast<std::uint64_t>(_mm_movemask_pd(_mm_and_pd(_mm_and_pd(left, right), below)));
}

// Bit k set when channel i + k passes, for the 64 channels i ... i+63;
// reads filtered[i-1 ... i+64] and threshold[i ... i+63].
inline std::uint64_t minima_mask(const double* filtered, const double* threshold, int i) {
  std::uint64_t mask = 0;
#pragma GCC unroll 32
  for (int p = 0; p < 32; ++p) mask |= minima_pair(filtered, threshold, i + 2 * p) << (2 * p);
  return mask;
}

// Reports the channels i + k of the set bits k, in ascending order.
template <class Sink>
inline void report_mask(const double* filtered, int i, std::uint64_t mask, Sink& sink) {
  while (mask != 0) {
    report_minimum(filtered, i + __builtin_ctzll(mask), sink);
    mask &= mask - 1;
  }
}

}  // namespace detail
#endif

// The same channels and positions as locate_minima_scalar. On a noisy
// response the scalar tests mispredict about every other channel, and on a
// dense one a branch per passing channel still does. Here 64 channels at a
// time are tested into a bit mask without a branch, and the loop over its
// set bits mispredicts about once per mask.
template <class Sink>
void locate_minima(const double* filtered, const double* threshold, int count, Sink&& sink) {
  int i = 1;
#if MORVELT_LOCATOR_MASKS
  constexpr int mask_channels = 64;
  // The last channel of a mask, i + 63, must have its right neighbour inside
  // the spectrum.
  for (; i + mask_channels < count; i += mask_channels) {
    detail::report_mask(filtered, i, detail::minima_mask(filtered, threshold, i), sink);
  }
  // The rest two at a time, while channel i + 1 has its right neighbour.
  for (; i + 2 < count; i += 2) {
    detail::report_mask(filtered, i, detail::minima_pair(filtered, threshold, i), sink);
  }
#endif
  detail::scan_channels(filtered, threshold, i, count, sink);
}

}  // namespace morvelt::core

#undef MORVELT_LOCATOR_MASKS

#endif  // MORVELT_CORE_LOCATOR_H
