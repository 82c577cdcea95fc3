// The locator's branch-free tests: which channels of a stretch pass the
// three tests, as bits. Used by locate_minima (core/locator.h).
#ifndef MORVELT_CORE_LOCATOR_MASKS_H
#define MORVELT_CORE_LOCATOR_MASKS_H

#include <emmintrin.h>

#include <cstdint>

namespace morvelt::core {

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

inline constexpr int mask_channels = 64;

// Sets masks[m], m < n, to the bits of channels i + 64m ... i + 64m + 63
// (bit k for channel i + 64m + k); reads filtered[i-1 ... i + 64n] and
// threshold[i ... i + 64n - 1].
using MinimaMasksFunction = void (*)(const double* filtered, const double* threshold, int i, int n,
                                     std::uint64_t* masks);

// Two channels per compare; SSE2, the baseline.
void minima_masks_sse2(const double* filtered, const double* threshold, int i, int n,
                       std::uint64_t* masks);
// Four channels per compare; needs AVX2, and does not check the CPU itself.
void minima_masks_avx2(const double* filtered, const double* threshold, int i, int n,
                       std::uint64_t* masks);

// The AVX2 one where the CPU has it, else the SSE2 one.
MinimaMasksFunction chosen_minima_masks();

}  // namespace morvelt::core

#endif  // MORVELT_CORE_LOCATOR_MASKS_H
