#include "core/filter.h"
#include "core/filter_variants.h"

namespace morvelt::core {

// Decided on every call from the CPU model that the compiler's runtime keeps
// (libgcc fills it in its own constructor; we keep no state and run nothing
// at load time); the check is a memory read.
void filter_range(const double* spectrum, int count, const double* kernel_table, int half_width,
                  int first, int end, double sigma_factor, double* filtered, double* threshold) {
#if MORVELT_FILTER_X86
  __builtin_cpu_init();  // idempotent; makes the answer right even before constructors ran
  if (__builtin_cpu_supports("avx2")) {
    filter_range_avx2(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                      threshold);
    return;
  }
#if !defined(__SSE2__)
  if (!__builtin_cpu_supports("sse2")) {
    filter_range_scalar(spectrum, count, kernel_table, half_width, first, end, sigma_factor,
                        filtered, threshold);
    return;
  }
#endif
  filter_range_sse2(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                    threshold);
#else
  filter_range_scalar(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                      threshold);
#endif
}

filter_variant_list supported_filter_variants() {
  filter_variant_list list{};
  list.items[list.size++] = {"scalar", filter_range_scalar};
#if MORVELT_FILTER_X86
  __builtin_cpu_init();
#if !defined(__SSE2__)
  if (__builtin_cpu_supports("sse2"))
#endif
    list.items[list.size++] = {"sse2", filter_range_sse2};
  if (__builtin_cpu_supports("avx2")) list.items[list.size++] = {"avx2", filter_range_avx2};
#endif
  return list;
}

}  // namespace morvelt::core
