// Sampled second derivative of a Gaussian: the filter kernel.
#ifndef MORVELT_CORE_KERNEL_H
#define MORVELT_CORE_KERNEL_H

namespace morvelt::core {

// Entries of the per-call kernel table; 2*half_width + 1 taps must fit.
inline constexpr int kernel_capacity = 1000;
inline constexpr int max_half_width = (kernel_capacity - 1) / 2;

// Returned by build_kernel when the width cannot give a finite kernel.
inline constexpr int no_kernel = -1;

// The U that build_kernel returns for width w, without building anything.
int kernel_half_width(double kernel_width);

// Writes table[0 ... 2U] for width w (full width at half maximum, channels)
// and returns U, or no_kernel without writing anything when w is not positive
// and finite or 5.546/w/w is not finite. U is capped at max_half_width.
int build_kernel(double kernel_width, double* kernel_table);

}  // namespace morvelt::core

#endif  // MORVELT_CORE_KERNEL_H
