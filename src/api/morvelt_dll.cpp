#include "core/searches.h"
#include "morvelt.h"

int morvelt_dll(double* const spectrum, double* const filtered, double* const threshold,
                double* const peaks, double sigma_factor, int count, double fwhm) {
  return morvelt::core::fixed_width_search(spectrum, filtered, threshold, peaks, sigma_factor,
                                           count, fwhm);
}
