#include "core/filter_variants.h"

#if MORVELT_FILTER_X86

#include <immintrin.h>

// Per function rather than per file: -mavx2 on the file could leave AVX2
// code in an inline function that the linker then shares with baseline code.
// "avx2" enables no FMA, so every product is rounded before its addition.
#define MORVELT_LANES_TARGET __attribute__((target("avx2")))
#define MORVELT_AVX2_INLINE static inline __attribute__((always_inline)) MORVELT_LANES_TARGET

namespace morvelt::core {
namespace {

struct avx2_ops {
  using reg = __m256d;
  static constexpr int width = 4;
  static constexpr bool table_squares = true;
  MORVELT_AVX2_INLINE reg zero() { return _mm256_setzero_pd(); }
  MORVELT_AVX2_INLINE reg set1(double x) { return _mm256_set1_pd(x); }
  MORVELT_AVX2_INLINE reg broadcast(const double* p) { return _mm256_broadcast_sd(p); }
  MORVELT_AVX2_INLINE reg load(const double* p) { return _mm256_loadu_pd(p); }
  MORVELT_AVX2_INLINE void store(double* p, reg x) { _mm256_storeu_pd(p, x); }
  MORVELT_AVX2_INLINE reg mul(reg x, reg y) { return _mm256_mul_pd(x, y); }
  // x + y and x * y with x as the first operand, as the scalar loop has
  // them: when both are NaN, x86 passes on the first one, so the compiler
  // must not swap them.
  MORVELT_AVX2_INLINE reg add_ordered(reg x, reg y) {
    __asm__("vaddpd %1, %0, %0" : "+x"(x) : "x"(y));
    return x;
  }
  MORVELT_AVX2_INLINE reg mul_ordered(reg x, reg y) {
    __asm__("vmulpd %1, %0, %0" : "+x"(x) : "x"(y));
    return x;
  }
  MORVELT_AVX2_INLINE reg sqrt(reg x) { return _mm256_sqrt_pd(x); }
  // A sign flip, as the scalar unary minus: 0 - x would differ for +0 and NaN.
  MORVELT_AVX2_INLINE reg negate(reg x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }
  MORVELT_AVX2_INLINE void keep_in_register(reg& x) { __asm__("" : "+x"(x)); }
};

}  // namespace
}  // namespace morvelt::core

#include "core/filter_lanes.h"

namespace morvelt::core {

// Accumulators for six vectors (24 channels) fill the 16 registers with the
// coefficient, its square, the spectrum vector and a product; 32-bit x86
// has eight.
#if defined(__x86_64__)
inline constexpr int avx2_vectors = 6;
#else
inline constexpr int avx2_vectors = 2;
#endif

MORVELT_LANES_TARGET void filter_range_avx2(const double* spectrum, int count,
                                            const double* kernel_table, int half_width, int first,
                                            int end, double sigma_factor, double* filtered,
                                            double* threshold) {
  filter_lanes<avx2_ops, avx2_vectors>(spectrum, count, kernel_table, half_width, first, end,
                                       sigma_factor, filtered, threshold);
}

}  // namespace morvelt::core

#endif  // MORVELT_FILTER_X86
