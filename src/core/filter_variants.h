// The implementations behind filter_range, each callable on its own.
#ifndef MORVELT_CORE_FILTER_VARIANTS_H
#define MORVELT_CORE_FILTER_VARIANTS_H

#include "core/filter.h"

// The vector variants need GCC or Clang on x86; everything else gets the
// scalar loop only.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MORVELT_FILTER_X86 1
#else
#define MORVELT_FILTER_X86 0
#endif

namespace morvelt::core {

#if MORVELT_FILTER_X86
// Same contract and same bits as filter_range_scalar. The SSE2 one needs
// SSE2, the AVX2 one AVX2 (no FMA); neither checks the CPU itself.
void filter_range_sse2(const double* spectrum, int count, const double* kernel_table,
                       int half_width, int first, int end, double sigma_factor, double* filtered,
                       double* threshold);
void filter_range_avx2(const double* spectrum, int count, const double* kernel_table,
                       int half_width, int first, int end, double sigma_factor, double* filtered,
                       double* threshold);
#endif

using filter_function = void (*)(const double* spectrum, int count, const double* kernel_table,
                                 int half_width, int first, int end, double sigma_factor,
                                 double* filtered, double* threshold);

struct filter_variant {
  const char* name;
  filter_function run;
};

inline constexpr int max_filter_variants = 3;

struct filter_variant_list {
  filter_variant items[max_filter_variants];
  int size;
};

// The variants in this build that the running CPU can execute, the scalar
// reference first and the one filter_range picks last.
filter_variant_list supported_filter_variants();

}  // namespace morvelt::core

#endif  // MORVELT_CORE_FILTER_VARIANTS_H
