#include "core/filter.h"
#include "core/height.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "core/resolution.h"
#include "morvelt.h"

int morvelt_fwhm(double* const spectrum, double* const filtered, double* const threshold,
                 double* const positions, int* const heights, double sigma_factor, int count,
                 double /*reserved*/, double* const fwhm_coefficients, int block_span) {
  using namespace morvelt::core;
  if (count <= 0) return 0;

  double kernel_table[kernel_capacity] = {};
  const int blocks = block_count(block_span);
  for (int b = 0; b < blocks; ++b) {
    const int start = block_channels * b;
    // No block from here on can reach back below count: the rest would write
    // nothing.
    if (start - max_half_width >= count) break;
    const double fwhm = modelled_fwhm(fwhm_coefficients, evaluation_channel(b));
    const int half_width = build_kernel(block_kernel_width(fwhm), kernel_table);
    const int reach = half_width > 0 ? half_width : 0;
    const int first = start > reach ? start - reach : 0;
    // The last channel of each block is left to the next block's reach-back;
    // nothing at or beyond count is written, whatever the block span.
    const int block_end = start + (block_channels - 1);
    const int end = block_end < count ? block_end : count;
    filter_range(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                 threshold);
  }

  int found = 0;
  locate_minima(filtered, threshold, count, [&](int channel, double position) {
    positions[found] = position;
    heights[found] = truncate_height(spectrum[channel]);
    ++found;
  });
  return found;
}
