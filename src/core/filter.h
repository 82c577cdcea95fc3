// Filter response and significance threshold over a channel range.
#ifndef MORVELT_CORE_FILTER_H
#define MORVELT_CORE_FILTER_H

namespace morvelt::core {

// For every channel h in [first, end), ascending, writes
//   filtered[h]  = sum over taps j = -U ... U of table[U+j] * spectrum[h+j]
//   threshold[h] = -(sqrt(sum of table[U+j]^2 * spectrum[h+j]) * sigma_factor)
// where taps outside 0 ... count-1 and spectrum values equal to 0.0 are
// skipped. Each product is rounded before it is added, in tap order.
// A half_width of no_kernel writes NaN to both arrays over the range instead.
// Writes nothing when first >= end. Requires 0 <= first and end <= count.
void filter_range(const double* spectrum, int count, const double* kernel_table, int half_width,
                  int first, int end, double sigma_factor, double* filtered, double* threshold);

// The plain loop that states the arithmetic; the reference for faster paths.
void filter_range_scalar(const double* spectrum, int count, const double* kernel_table,
                         int half_width, int first, int end, double sigma_factor, double* filtered,
                         double* threshold);

}  // namespace morvelt::core

#endif  // MORVELT_CORE_FILTER_H
