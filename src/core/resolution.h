// The resolution model that gives the calibrated search its widths.
#ifndef MORVELT_CORE_RESOLUTION_H
#define MORVELT_CORE_RESOLUTION_H

#include <cmath>

namespace morvelt::core {

inline constexpr int block_channels = 128;

// FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x, in that order.
inline double modelled_fwhm(const double* coefficients, double x) {
  const double k0 = coefficients[0];
  const double k1 = coefficients[1];
  const double k2 = coefficients[2];
  const double root_term = std::sqrt(x) * k1;
  const double linear_term = k2 * x;
  return (root_term + k0) + linear_term;
}

// The kernel is built narrower than the modelled peak: FWHM / 2.355 * 1.5.
inline double block_kernel_width(double fwhm) { return fwhm / 2.355 * 1.5; }

inline int block_count(int block_span) {
  return block_span >= block_channels ? block_span / block_channels : 1;
}

// Block 0 is evaluated at channel 0, every later one at the last channel of
// the block before it.
inline double evaluation_channel(int block) {
  return block == 0 ? 0.0 : static_cast<double>(block_channels * block - 1);
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_RESOLUTION_H
