// The implementations behind filter_range, each callable on its own, and the
// one table that both the list of supported variants and filter_range's
// choice are read from.
#ifndef MORVELT_CORE_FILTER_VARIANTS_H
#define MORVELT_CORE_FILTER_VARIANTS_H

#include <iterator>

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

using FilterFunction = void (*)(const double* spectrum, int count, const double* kernel_table,
                                int half_width, int first, int end, double sigma_factor,
                                double* filtered, double* threshold);

// What a variant needs of the CPU.
enum class CpuFeature { none, sse2, avx2 };

struct FilterVariant {
  const char* name;
  FilterFunction run;
  CpuFeature needs;
};

// Every variant of this build, the scalar reference first, then in rising
// order of preference: filter_range runs the last one the CPU supports.
inline constexpr FilterVariant filter_variants[] = {
    {"scalar", filter_range_scalar, CpuFeature::none},
#if MORVELT_FILTER_X86
    {"sse2", filter_range_sse2, CpuFeature::sse2},
    {"avx2", filter_range_avx2, CpuFeature::avx2},
#endif
};

inline constexpr int max_filter_variants = static_cast<int>(std::size(filter_variants));

// Whether the running CPU has the feature. Asks the CPU model that the
// compiler's runtime keeps on every call (a memory read); nothing is cached.
bool cpu_supports(CpuFeature feature);

struct FilterVariantList {
  FilterVariant items[max_filter_variants];
  int size;
};

// The variants of the table that the running CPU can execute, in the table's
// order: the scalar reference first and the one filter_range picks last.
FilterVariantList supported_filter_variants();

// The variant that filter_range runs: the last supported one of the table.
const FilterVariant& chosen_filter_variant();

}  // namespace morvelt::core

#endif  // MORVELT_CORE_FILTER_VARIANTS_H
