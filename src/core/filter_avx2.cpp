#include "core/filter_variants.h"

#if MORVELT_FILTER_X86

#include <immintrin.h>

// Per function rather than per file: -mavx2 on the file could leave AVX2
// code in an inline function that the linker then shares with baseline code.
// "avx2" enables no FMA, so every product is rounded before its addition.
#define MORVELT_LANES_TARGET __attribute__((target("avx2")))
#include "core/filter_lanes.h"

namespace morvelt::core {
namespace {

struct Avx2Ops {
  using Reg = __m256d;
  static constexpr int width = 4;
  static constexpr bool vex = true;
  static constexpr bool table_squares = true;
  MORVELT_LANES_OP Reg zero() { return _mm256_setzero_pd(); }
  MORVELT_LANES_OP Reg set1(double x) { return _mm256_set1_pd(x); }
  MORVELT_LANES_OP Reg broadcast(const double* p) { return _mm256_broadcast_sd(p); }
  MORVELT_LANES_OP Reg load(const double* p) { return _mm256_loadu_pd(p); }
  MORVELT_LANES_OP void store(double* p, Reg x) { _mm256_storeu_pd(p, x); }
  MORVELT_LANES_OP Reg mul(Reg x, Reg y) { return _mm256_mul_pd(x, y); }
  MORVELT_LANES_OP Reg sqrt(Reg x) { return _mm256_sqrt_pd(x); }
  MORVELT_LANES_OP Reg bit_xor(Reg x, Reg y) { return _mm256_xor_pd(x, y); }
};

}  // namespace

MORVELT_LANES_VARIANT(filter_range_avx2, Avx2Ops)

}  // namespace morvelt::core

#endif  // MORVELT_FILTER_X86
