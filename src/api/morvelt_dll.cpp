#include "core/filter.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "morvelt.h"

namespace {

// The locator reads each stretch back right after the filter wrote it, while
// it is still in the cache: on large spectra, reading the whole response back
// from memory took up to a third of a call at small widths. A multiple of
// every filter variant's block and of the locator's mask (192 channels), so
// that only the last stretch ends in a short block or a partial mask.
constexpr int stretch_channels = 16 * 192;
// The locator's mask: each stretch is searched in whole ones.
constexpr int locator_mask = 64;

}  // namespace

int morvelt_dll(double* const spectrum, double* const filtered, double* const threshold,
                double* const peaks, double sigma_factor, int count, double fwhm) {
  using namespace morvelt::core;
  if (count <= 0) return 0;

  // Left uninitialised: the filter reads only the 2U + 1 taps that
  // build_kernel writes, and clearing all 8 KB took about 3 % of a call on
  // 1 024 channels at U = 6.
  double kernel_table[kernel_capacity];
  const int half_width = build_kernel(fwhm, kernel_table);

  int written = 0;
  const auto report = [&](int /*channel*/, double position) { peaks[written++] = position; };
#if defined(MORVELT_SCALAR_REFERENCE)
  // The plain statement: the whole response, then the whole search.
  filter_range(spectrum, count, kernel_table, half_width, 0, count, sigma_factor, filtered,
               threshold);
  locate_minima(filtered, threshold, count, report);
#else
  // Channels below `tested` have been searched; a channel can be once its
  // right neighbour is filtered, and is, with whole masks, until the last
  // stretch.
  int tested = 1;
  for (int first = 0; first < count;) {
    const int end = count - first > stretch_channels ? first + stretch_channels : count;
    filter_range(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                 threshold);
    const int ready =
        end < count ? tested + (end - 1 - tested) / locator_mask * locator_mask : count - 1;
    locate_minima(filtered, threshold, count, tested, ready, report);
    tested = ready;
    first = end;
  }
#endif
  return 0;
}
