#include "core/filter.h"
#include "core/filter_variants.h"

namespace morvelt::core {

// The CPU model is the one the compiler's runtime keeps (libgcc fills it in
// its own constructor; we keep no state and run nothing at load time).
bool cpu_supports(CpuFeature feature) {
#if MORVELT_FILTER_X86
  __builtin_cpu_init();  // idempotent; makes the answer right even before constructors ran
  if (feature == CpuFeature::avx2) return __builtin_cpu_supports("avx2") != 0;
#if !defined(__SSE2__)
  if (feature == CpuFeature::sse2) return __builtin_cpu_supports("sse2") != 0;
#endif
  return true;  // nothing needed, or SSE2 where the build requires it anyway
#else
  return feature == CpuFeature::none;
#endif
}

FilterVariantList supported_filter_variants() {
  FilterVariantList list{};
  for (const FilterVariant& variant : filter_variants) {
    if (cpu_supports(variant.needs)) list.items[list.size++] = variant;
  }
  return list;
}

const FilterVariant& chosen_filter_variant() {
  for (int i = max_filter_variants - 1; i > 0; --i) {
    if (cpu_supports(filter_variants[i].needs)) return filter_variants[i];
  }
  return filter_variants[0];
}

void filter_range(const double* spectrum, int count, const double* kernel_table, int half_width,
                  int first, int end, double sigma_factor, double* filtered, double* threshold) {
  chosen_filter_variant().run(spectrum, count, kernel_table, half_width, first, end, sigma_factor,
                              filtered, threshold);
}

}  // namespace morvelt::core
