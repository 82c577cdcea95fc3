// Significant local minima of the filter response.
#ifndef MORVELT_CORE_LOCATOR_H
#define MORVELT_CORE_LOCATOR_H

// The fast path needs SSE2 and the GCC/Clang bit-scan builtin.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(MORVELT_SCALAR_REFERENCE)
#define MORVELT_LOCATOR_MASKS 1
#include <cstdint>

#include "core/locator_masks.h"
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

// Tests channels first ... end-1 one at a time.
template <class Sink>
inline void scan_channels(const double* filtered, const double* threshold, int first, int end,
                          Sink& sink) {
  for (int i = first; i < end; ++i) {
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
  detail::scan_channels(filtered, threshold, 1, count - 1, sink);
}

#if MORVELT_LOCATOR_MASKS
namespace detail {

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

// The same channels and positions as locate_minima_scalar, of the channels
// first ... end-1 (those of them in 1 ... count-2); reads filtered[first-1 ...
// end] and threshold[first ... end-1] within 0 ... count-1 only, so a caller
// may call it on each stretch as soon as the response reaches one channel
// past it. On a noisy response the scalar tests mispredict about every other
// channel, and on a dense one a branch per passing channel still does. Here
// 64 channels at a time are tested into a bit mask without a branch (four
// channels per compare where the CPU has AVX2), and the loop over its set
// bits mispredicts about once per mask.
template <class Sink>
void locate_minima(const double* filtered, const double* threshold, int count, int first, int end,
                   Sink&& sink) {
  int i = first > 1 ? first : 1;
  const int stop = end < count - 1 ? end : count - 1;
#if MORVELT_LOCATOR_MASKS
  // Whole masks while the last channel of one, i + 63, is below stop; up to
  // eight masks per fill.
  constexpr int batch = 8;
  const MinimaMasksFunction fill = chosen_minima_masks();
  std::uint64_t masks[batch];
  while (stop - i >= mask_channels) {
    const int whole = (stop - i) / mask_channels;
    const int n = whole < batch ? whole : batch;
    fill(filtered, threshold, i, n, masks);
    for (int m = 0; m < n; ++m) {
      detail::report_mask(filtered, i + mask_channels * m, masks[m], sink);
    }
    i += mask_channels * n;
  }
  // The rest two at a time.
  for (; stop - i >= 2; i += 2) {
    detail::report_mask(filtered, i, minima_pair(filtered, threshold, i), sink);
  }
#endif
  detail::scan_channels(filtered, threshold, i, stop, sink);
}

// Every channel: 1 ... count-2.
template <class Sink>
void locate_minima(const double* filtered, const double* threshold, int count, Sink&& sink) {
  locate_minima(filtered, threshold, count, 1, count - 1, sink);
}

}  // namespace morvelt::core

#undef MORVELT_LOCATOR_MASKS

#endif  // MORVELT_CORE_LOCATOR_H
