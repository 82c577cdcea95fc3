// The layer's peak shape is a Gaussian; its FWHM per standard deviation,
// sqrt(8 ln 2), is written here once. (The library's block kernels use its
// own rounded 2.355: core::block_kernel_width.)
#ifndef MORVELT_ANALYSIS_GAUSSIAN_H
#define MORVELT_ANALYSIS_GAUSSIAN_H

namespace morvelt::analysis {

inline constexpr double fwhm_per_sigma = 2.3548200450309493;

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_GAUSSIAN_H
