#include "core/filter.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "morvelt.h"

int morvelt_dll(double* const spectrum, double* const filtered, double* const threshold,
                double* const peaks, double sigma_factor, int count, double fwhm) {
  using namespace morvelt::core;
  if (count <= 0) return 0;

  double kernel_table[kernel_capacity] = {};
  const int half_width = build_kernel(fwhm, kernel_table);
  filter_range(spectrum, count, kernel_table, half_width, 0, count, sigma_factor, filtered,
               threshold);

  int written = 0;
  locate_minima(filtered, threshold, count,
                [&](int /*channel*/, double position) { peaks[written++] = position; });
  return 0;
}
