/*
 * Convolves the spectrum with the kernel table one channel at a time and takes each threshold from
 * the same taps with squared coefficients. The vector variants repeat these operations in this
 * order, so regrouping the arithmetic here would break their bit-for-bit match.
 */
#include <cmath>
#include <limits>

#include "core/filter.h"
#include "core/kernel.h"

namespace morvelt::core {

namespace {

void fill_not_filtered(int first, int end, double* filtered, double* threshold) {
  // NaN fails the locator's ordered comparisons, so an unfiltered channel is never reported as a
  // peak.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int h = first; h < end; ++h) {
    filtered[h] = nan;
    threshold[h] = nan;
  }
}

}  // namespace

void filter_range_scalar(const double* spectrum, int count, const double* kernel_table,
                         int half_width, int first, int end, double sigma_factor, double* filtered,
                         double* threshold) {
  if (half_width == no_kernel) {
    fill_not_filtered(first, end, filtered, threshold);
    return;
  }
  const int u = half_width;
  for (int h = first; h < end; ++h) {
    // Taps whose channel lies outside the spectrum contribute nothing; the
    // bounds are found once so that h + j never leaves 0 ... count-1.
    const int j_first = h < u ? -h : -u;
    // With count 10 and u 3, channel 8 stops at tap 1, which reads channel 9.
    const int j_last = count - 1 - h < u ? count - 1 - h : u;
    double sum = 0.0;
    double var = 0.0;
    for (int j = j_first; j <= j_last; ++j) {
      const double y = spectrum[h + j];
      // A zero times an overflowed a2 would turn var into NaN.
      if (y == 0.0) continue;
      const double a = kernel_table[u + j];
      const double term = a * y;
      const double a2 = a * a;
      const double var_term = a2 * y;
      sum = sum + term;
      var = var + var_term;
    }
    filtered[h] = sum;
    const double sd = std::sqrt(var);
    threshold[h] = -(sd * sigma_factor);
  }
}

}  // namespace morvelt::core
