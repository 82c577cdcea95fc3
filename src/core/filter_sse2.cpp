#include "core/filter_variants.h"

#if MORVELT_FILTER_X86

#include <emmintrin.h>

// The baseline of every x86-64 CPU and of the 32-bit build (-msse2); the
// attribute only matters where a 32-bit build leaves SSE2 out.
#define MORVELT_LANES_TARGET __attribute__((target("sse2")))
#include "core/filter_lanes.h"

namespace morvelt::core {
namespace {

struct Sse2Ops {
  using Reg = __m128d;
  static constexpr int width = 2;
  static constexpr bool vex = false;
  // A broadcast costs SSE2 a shuffle, more than the multiplication it saves.
  static constexpr bool table_squares = false;
  MORVELT_LANES_OP Reg zero() { return _mm_setzero_pd(); }
  MORVELT_LANES_OP Reg set1(double x) { return _mm_set1_pd(x); }
  MORVELT_LANES_OP Reg broadcast(const double* p) { return _mm_load1_pd(p); }
  MORVELT_LANES_OP Reg load(const double* p) { return _mm_loadu_pd(p); }
  MORVELT_LANES_OP void store(double* p, Reg x) { _mm_storeu_pd(p, x); }
  MORVELT_LANES_OP Reg mul(Reg x, Reg y) { return _mm_mul_pd(x, y); }
  MORVELT_LANES_OP Reg sqrt(Reg x) { return _mm_sqrt_pd(x); }
  MORVELT_LANES_OP Reg bit_xor(Reg x, Reg y) { return _mm_xor_pd(x, y); }
};

}  // namespace

MORVELT_LANES_VARIANT(filter_range_sse2, Sse2Ops)

}  // namespace morvelt::core

#endif  // MORVELT_FILTER_X86
