// The vector filter that the x86 variants share: one lane per output channel,
// each lane doing exactly the scalar loop's operations in its order.
//
// Included once by each variant's source file, after it has defined
// MORVELT_LANES_TARGET (the target attribute the code is compiled for). The
// file then defines an operations struct of the target's intrinsics alone
// (see filter_avx2.cpp) and names its entry point with MORVELT_LANES_VARIANT.
// Everything here lives in an unnamed namespace so that each variant gets its
// own copy for its own instruction set; nothing compiled for AVX2 can leak
// into the baseline.
#ifndef MORVELT_CORE_FILTER_LANES_H
#define MORVELT_CORE_FILTER_LANES_H

#include <climits>
#include <cstddef>
#include <limits>

#include "core/filter.h"
#include "core/kernel.h"

#ifndef MORVELT_LANES_TARGET
#error "define MORVELT_LANES_TARGET before including filter_lanes.h"
#endif

#define MORVELT_LANES_INLINE inline __attribute__((always_inline)) MORVELT_LANES_TARGET
// For the members of an operations struct.
#define MORVELT_LANES_OP static MORVELT_LANES_INLINE

namespace morvelt::core {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per instruction set, see
             // above

// Why zero channels may be multiplied in rather than skipped: with a and a*a
// finite, a zero spectrum value adds a signed zero to sum and var, and
// neither accumulator is ever -0.0 (it starts at +0.0 and, rounding to
// nearest, a sum is -0.0 only when both addends are), so each such addition
// leaves it unchanged, NaN payload included. The same holds for taps beyond
// the spectrum's ends, which read zeros here. A table whose squares overflow
// keeps the scalar loop.
inline bool squares_finite(const double* kernel_table, int half_width) {
  for (int i = 0; i <= 2 * half_width; ++i) {
    const double a = kernel_table[i];
    const double a2 = a * a;
    if (!(a2 <= std::numeric_limits<double>::max())) return false;
  }
  return true;
}

// Array bounds from the int counts that the index arithmetic uses.
constexpr std::size_t lanes_size(int n) { return static_cast<std::size_t>(n); }

// Accumulators for six vectors fill the 16 registers of x86-64 with the
// coefficient, its square, the spectrum vector and a product; 32-bit x86 has
// eight.
#if defined(__x86_64__)
inline constexpr int lane_vectors = 6;
#else
inline constexpr int lane_vectors = 2;
#endif

// x + y and x * y with x as the first operand, as the scalar loop has them:
// when both are NaN, x86 passes on the first one, so the compiler must not
// swap them.
template <class Ops>
MORVELT_LANES_INLINE typename Ops::Reg add_ordered(typename Ops::Reg x, typename Ops::Reg y) {
  if constexpr (Ops::vex) {
    __asm__("vaddpd %1, %0, %0" : "+x"(x) : "x"(y));
  } else {
    __asm__("addpd %1, %0" : "+x"(x) : "x"(y));
  }
  return x;
}

template <class Ops>
MORVELT_LANES_INLINE typename Ops::Reg mul_ordered(typename Ops::Reg x, typename Ops::Reg y) {
  if constexpr (Ops::vex) {
    __asm__("vmulpd %1, %0, %0" : "+x"(x) : "x"(y));
  } else {
    __asm__("mulpd %1, %0" : "+x"(x) : "x"(y));
  }
  return x;
}

// A sign flip, as the scalar unary minus: 0 - x would differ for +0 and NaN.
template <class Ops>
MORVELT_LANES_INLINE typename Ops::Reg negate(typename Ops::Reg x) {
  return Ops::bit_xor(x, Ops::set1(-0.0));
}

// One load feeding both products; folded into each, loads would double.
template <class Ops>
MORVELT_LANES_INLINE void keep_in_register(typename Ops::Reg& x) {
  __asm__("" : "+x"(x));
}

struct LanesArgs {
  const double* spectrum;
  int count;
  const double* kernel_table;
  int half_width;
  double sigma_factor;
  double* filtered;
  double* threshold;
  const double* squares;  // squares[j] = a*a of tap j, when tabled
};

// Zero-padded copies of the spectrum's first and last vector, so that a
// load that straddles an end reads zeros outside without leaving the array.
template <class Ops>
struct EndPads {
  double left[lanes_size(2 * Ops::width)];   // width zeros, then spectrum[0 ... width-1]
  double right[lanes_size(2 * Ops::width)];  // spectrum[count-width ... count-1], then width zeros
};

template <class Ops>
MORVELT_LANES_INLINE void fill_pads(const LanesArgs& args, EndPads<Ops>& pads) {
  constexpr int w = Ops::width;
  for (int i = 0; i < w; ++i) {
    pads.left[i] = 0.0;
    pads.left[w + i] = args.spectrum[i];
    pads.right[i] = args.spectrum[args.count - w + i];
    pads.right[w + i] = 0.0;
  }
}

// Channels k ... k+width-1 of the spectrum with zeros outside 0 ... count-1.
// Requires count >= width, so that one vector never straddles both ends.
template <class Ops>
MORVELT_LANES_INLINE typename Ops::Reg load_clipped(const LanesArgs& args, const EndPads<Ops>& pads,
                                                    int k) {
  constexpr int w = Ops::width;
  if (k < 0) return Ops::load(pads.left + (k > -w ? w + k : 0));
  const int past = k - (args.count - w);
  if (past > 0) return Ops::load(pads.right + (past < w ? past : w));
  return Ops::load(args.spectrum + k);
}

// Adds taps j_first ... j_last, ascending, into the accumulators of the
// lanes h0 ... h0 + nv*width - 1.
template <class Ops, int nv, bool clipped, bool tabled>
MORVELT_LANES_INLINE void accumulate_taps(const LanesArgs& args, const EndPads<Ops>& pads, int h0,
                                          int j_first, int j_last,
                                          typename Ops::Reg (&sum)[lanes_size(nv)],
                                          typename Ops::Reg (&var)[lanes_size(nv)]) {
  using Reg = typename Ops::Reg;
  constexpr int w = Ops::width;
  const double* coefficient = args.kernel_table + args.half_width;
  for (int j = j_first; j <= j_last; ++j) {
    const Reg a = Ops::broadcast(coefficient + j);
    const Reg a2 = tabled ? Ops::broadcast(args.squares + j) : Ops::mul(a, a);
    const int k = h0 + j;
#pragma GCC unroll 16
    for (int v = 0; v < nv; ++v) {
      const int at = k + v * w;
      Reg y = clipped ? load_clipped(args, pads, at) : Ops::load(args.spectrum + at);
      keep_in_register<Ops>(y);
      const Reg term = Ops::mul(a, y);
      const Reg var_term = Ops::mul(a2, y);
      sum[v] = add_ordered<Ops>(sum[v], term);
      var[v] = add_ordered<Ops>(var[v], var_term);
    }
  }
}

// Filters channels h0 ... h0 + valid - 1, in nv vectors (valid > (nv-1)*width).
template <class Ops, int nv, bool tabled>
MORVELT_LANES_INLINE void filter_block(const LanesArgs& args, const EndPads<Ops>& pads, int h0,
                                       int valid) {
  using Reg = typename Ops::Reg;
  constexpr int w = Ops::width;
  constexpr int span = nv * w;
  const int u = args.half_width;
  // Taps that reach the spectrum from some lane; the rest would add zeros.
  const int j_first = -u > -(h0 + span - 1) ? -u : -(h0 + span - 1);
  const int j_last = u < args.count - 1 - h0 ? u : args.count - 1 - h0;
  // Taps that stay inside the spectrum from every lane.
  const int j_inner_first = j_first > -h0 ? j_first : -h0;
  const int j_inner_last = j_last < args.count - span - h0 ? j_last : args.count - span - h0;

  Reg sum[lanes_size(nv)];
  Reg var[lanes_size(nv)];
#pragma GCC unroll 16
  for (int v = 0; v < nv; ++v) {
    sum[v] = Ops::zero();
    var[v] = Ops::zero();
  }
  if (j_inner_first > j_inner_last) {
    accumulate_taps<Ops, nv, true, tabled>(args, pads, h0, j_first, j_last, sum, var);
  } else {
    accumulate_taps<Ops, nv, true, tabled>(args, pads, h0, j_first, j_inner_first - 1, sum, var);
    accumulate_taps<Ops, nv, false, tabled>(args, pads, h0, j_inner_first, j_inner_last, sum, var);
    accumulate_taps<Ops, nv, true, tabled>(args, pads, h0, j_inner_last + 1, j_last, sum, var);
  }

  const Reg sigma_factor = Ops::set1(args.sigma_factor);
#pragma GCC unroll 16
  for (int v = 0; v < nv; ++v) {
    const Reg sd = Ops::sqrt(var[v]);
    const Reg bound = negate<Ops>(mul_ordered<Ops>(sd, sigma_factor));
    const int h = h0 + v * w;
    if (v < nv - 1 || valid == span) {
      Ops::store(args.filtered + h, sum[v]);
      Ops::store(args.threshold + h, bound);
    } else {
      double sum_lanes[lanes_size(w)];
      double bound_lanes[lanes_size(w)];
      Ops::store(sum_lanes, sum[v]);
      Ops::store(bound_lanes, bound);
      for (int i = 0; i < valid - v * w; ++i) {
        args.filtered[h + i] = sum_lanes[i];
        args.threshold[h + i] = bound_lanes[i];
      }
    }
  }
}

// The last, short block: as few vectors as its channels need.
template <class Ops, int nv, bool tabled>
MORVELT_LANES_TARGET void filter_tail(const LanesArgs& args, const EndPads<Ops>& pads, int h0,
                                      int valid) {
  if constexpr (nv > 1) {
    if (valid <= (nv - 1) * Ops::width) {
      filter_tail<Ops, nv - 1, tabled>(args, pads, h0, valid);
      return;
    }
  }
  filter_block<Ops, nv, tabled>(args, pads, h0, valid);
}

template <class Ops, int nv, bool tabled>
MORVELT_LANES_TARGET void filter_blocks(const LanesArgs& args, int first, int end) {
  constexpr int span = nv * Ops::width;
  EndPads<Ops> pads;
  fill_pads(args, pads);
  int h = first;
  while (end - h >= span) {
    filter_block<Ops, nv, tabled>(args, pads, h, span);
    h += span;
  }
  if (h < end) filter_tail<Ops, nv, tabled>(args, pads, h, end - h);
}

template <class Ops, int nv = lane_vectors>
MORVELT_LANES_TARGET void filter_lanes(const double* spectrum, int count,
                                       const double* kernel_table, int half_width, int first,
                                       int end, double sigma_factor, double* filtered,
                                       double* threshold) {
  constexpr int span = nv * Ops::width;
  // Tiny spectra, and counts so close to INT_MAX that lane indices could
  // overflow, are not worth a vector path.
  if (half_width == no_kernel || count < Ops::width || count > INT_MAX - 2 * span ||
      !squares_finite(kernel_table, half_width)) {
    filter_range_scalar(spectrum, count, kernel_table, half_width, first, end, sigma_factor,
                        filtered, threshold);
    return;
  }
  if (first >= end) return;
  LanesArgs args{spectrum,     count,    kernel_table, half_width,
                 sigma_factor, filtered, threshold,    nullptr};
  // The squares of a kernel of up to 511 taps (widths below about 85) are
  // worth computing once per call rather than once per tap and block: the
  // multiplications are what the loop waits for. 4 KB of stack; an exported
  // call then stays near 13 KB.
  constexpr int tabled_taps = 512;
  if (Ops::table_squares && 2 * half_width + 1 <= tabled_taps) {
    double squares[tabled_taps];
    for (int i = 0; i <= 2 * half_width; ++i) {
      const double a = kernel_table[i];
      squares[i] = a * a;
    }
    args.squares = squares + half_width;
    filter_blocks<Ops, nv, true>(args, first, end);
  } else {
    filter_blocks<Ops, nv, false>(args, first, end);
  }
}

}  // namespace
}  // namespace morvelt::core

// Defines the variant's entry point, declared in filter_variants.h, in
// namespace morvelt::core.
#define MORVELT_LANES_VARIANT(name, ops)                                                        \
  MORVELT_LANES_TARGET void name(const double* spectrum, int count, const double* kernel_table, \
                                 int half_width, int first, int end, double sigma_factor,       \
                                 double* filtered, double* threshold) {                         \
    filter_lanes<ops>(spectrum, count, kernel_table, half_width, first, end, sigma_factor,      \
                      filtered, threshold);                                                     \
  }

#endif  // MORVELT_CORE_FILTER_LANES_H
