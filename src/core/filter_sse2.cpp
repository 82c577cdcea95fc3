#include "core/filter_variants.h"

#if MORVELT_FILTER_X86

#include <emmintrin.h>

// The baseline of every x86-64 CPU and of the 32-bit build (-msse2); the
// attribute only matters where a 32-bit build leaves SSE2 out.
#define MORVELT_LANES_TARGET __attribute__((target("sse2")))
#define MORVELT_SSE2_INLINE static inline __attribute__((always_inline)) MORVELT_LANES_TARGET

namespace morvelt::core {
namespace {

struct sse2_ops {
  using reg = __m128d;
  static constexpr int width = 2;
  // A broadcast costs SSE2 a shuffle, more than the multiplication it saves.
  static constexpr bool table_squares = false;
  MORVELT_SSE2_INLINE reg zero() { return _mm_setzero_pd(); }
  MORVELT_SSE2_INLINE reg set1(double x) { return _mm_set1_pd(x); }
  MORVELT_SSE2_INLINE reg broadcast(const double* p) { return _mm_load1_pd(p); }
  MORVELT_SSE2_INLINE reg load(const double* p) { return _mm_loadu_pd(p); }
  MORVELT_SSE2_INLINE void store(double* p, reg x) { _mm_storeu_pd(p, x); }
  MORVELT_SSE2_INLINE reg mul(reg x, reg y) { return _mm_mul_pd(x, y); }
  // x + y and x * y with x as the first operand, as the scalar loop has
  // them: when both are NaN, x86 passes on the first one, so the compiler
  // must not swap them.
  MORVELT_SSE2_INLINE reg add_ordered(reg x, reg y) {
    __asm__("addpd %1, %0" : "+x"(x) : "x"(y));
    return x;
  }
  MORVELT_SSE2_INLINE reg mul_ordered(reg x, reg y) {
    __asm__("mulpd %1, %0" : "+x"(x) : "x"(y));
    return x;
  }
  MORVELT_SSE2_INLINE reg sqrt(reg x) { return _mm_sqrt_pd(x); }
  // A sign flip, as the scalar unary minus: 0 - x would differ for +0 and NaN.
  MORVELT_SSE2_INLINE reg negate(reg x) { return _mm_xor_pd(x, _mm_set1_pd(-0.0)); }
  MORVELT_SSE2_INLINE void keep_in_register(reg& x) { __asm__("" : "+x"(x)); }
};

}  // namespace
}  // namespace morvelt::core

#include "core/filter_lanes.h"

namespace morvelt::core {

// Accumulators for six vectors (12 channels) fill the 16 registers; 32-bit
// x86 has eight.
#if defined(__x86_64__)
inline constexpr int sse2_vectors = 6;
#else
inline constexpr int sse2_vectors = 2;
#endif

MORVELT_LANES_TARGET void filter_range_sse2(const double* spectrum, int count,
                                            const double* kernel_table, int half_width, int first,
                                            int end, double sigma_factor, double* filtered,
                                            double* threshold) {
  filter_lanes<sse2_ops, sse2_vectors>(spectrum, count, kernel_table, half_width, first, end,
                                       sigma_factor, filtered, threshold);
}

}  // namespace morvelt::core

#endif  // MORVELT_FILTER_X86
