#include "core/searches.h"
#include "morvelt.h"

// The declaration is fixed: the coefficients stay a pointer to non-const.
int morvelt_fwhm(double* const spectrum, double* const filtered, double* const threshold,
                 double* const positions, int* const heights, double sigma_factor, int count,
                 double /*reserved*/,
                 double* const fwhm_coefficients,  // NOLINT(readability-non-const-parameter)
                 int block_span) {
  return morvelt::core::calibrated_search(spectrum, filtered, threshold, positions, heights,
                                          sigma_factor, count, fwhm_coefficients, block_span);
}
