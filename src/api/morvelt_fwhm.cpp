#include "core/block_pass.h"
#include "core/height.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "morvelt.h"

// The declaration is fixed: the coefficients stay a pointer to non-const.
int morvelt_fwhm(double* const spectrum, double* const filtered, double* const threshold,
                 double* const positions, int* const heights, double sigma_factor, int count,
                 double /*reserved*/,
                 double* const fwhm_coefficients,  // NOLINT(readability-non-const-parameter)
                 int block_span) {
  using namespace morvelt::core;
  if (count <= 0) return 0;

  double kernel_table[kernel_capacity] = {};
  // The last channel of each block is left to the next block's reach-back;
  // nothing at or beyond count is written, whatever the block span.
  filter_blocks({spectrum, count, fwhm_coefficients, block_span, sigma_factor, kernel_table,
                 filtered, threshold});

  int found = 0;
  locate_minima(filtered, threshold, count, [&](int channel, double position) {
    positions[found] = position;
    heights[found] = truncate_height(spectrum[channel]);
    ++found;
  });
  return found;
}
