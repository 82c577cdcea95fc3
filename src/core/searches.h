// The two searches the library exports, stated once: src/api wraps them as
// morvelt_dll and morvelt_fwhm, and the analysis layer's exact calls run
// them over its own arrays, so that the library's arithmetic has one home
// and its objects one place in any program.
#ifndef MORVELT_CORE_SEARCHES_H
#define MORVELT_CORE_SEARCHES_H

#include "core/block_pass.h"
#include "core/filter.h"
#include "core/height.h"
#include "core/kernel.h"
#include "core/locator.h"

// Each search is compiled into its caller's frame: the exported function's
// stack is then the search's own, one frame (tests/reliability counts each
// frame the library's objects have).
#if defined(__GNUC__)
#define MORVELT_SEARCH inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define MORVELT_SEARCH __forceinline
#else
#define MORVELT_SEARCH inline
#endif

namespace morvelt::core {

namespace detail {

// The locator reads each stretch back right after the filter wrote it, while
// it is still in the cache: on large spectra, reading the whole response back
// from memory took up to a third of a call at small widths. A multiple of
// every filter variant's block and of the locator's mask (192 channels), so
// that only the last stretch ends in a short block or a partial mask.
constexpr int stretch_channels = 16 * 192;
// The locator's mask: each stretch is searched in whole ones.
constexpr int locator_mask = 64;

// Nothing beside the search: what the exported function runs.
struct NoStretchWork {
  void make_room(int /*end*/) const {}
  void filtered(int /*first*/, int /*end*/) const {}
};

}  // namespace detail

// morvelt_dll's search stretch by stretch, with the caller's work beside it:
// stretches.make_room(end) before the filter writes channels first ...
// end-1 (filtered and threshold need hold only 0 ... end-1 until then), and
// stretches.filtered(first, end) once their response and threshold are
// final and still in cache, before the locator reads them. Peaks go to
// report(channel, position) in channel order, each after the stretch that
// holds it was handed over.
template <class Stretches, class Sink>
MORVELT_SEARCH void fixed_width_search_in_stretches(const double* spectrum, double* filtered,
                                                    double* threshold, double sigma_factor,
                                                    int count, double fwhm, Stretches&& stretches,
                                                    Sink&& report) {
  if (count <= 0) return;

  // Left uninitialised: the filter reads only the 2U + 1 taps that
  // build_kernel writes, and clearing all 8 KB took about 3 % of a call on
  // 1 024 channels at U = 6.
  double kernel_table[kernel_capacity];
  const int half_width = build_kernel(fwhm, kernel_table);
#if defined(MORVELT_SCALAR_REFERENCE)
  // The plain statement: the whole response, then the whole search.
  stretches.make_room(count);
  filter_range(spectrum, count, kernel_table, half_width, 0, count, sigma_factor, filtered,
               threshold);
  stretches.filtered(0, count);
  locate_minima(filtered, threshold, count, report);
#else
  // Channels below `tested` have been searched; a channel can be once its
  // right neighbour is filtered, and is, with whole masks, until the last
  // stretch.
  using detail::locator_mask;
  using detail::stretch_channels;
  int tested = 1;
  for (int first = 0; first < count;) {
    const int end = count - first > stretch_channels ? first + stretch_channels : count;
    stretches.make_room(end);
    filter_range(spectrum, count, kernel_table, half_width, first, end, sigma_factor, filtered,
                 threshold);
    stretches.filtered(first, end);
    const int ready =
        end < count ? tested + (end - 1 - tested) / locator_mask * locator_mask : count - 1;
    locate_minima(filtered, threshold, count, tested, ready, report);
    tested = ready;
    first = end;
  }
#endif
}

// morvelt_dll's search (include/morvelt.h), handing each peak to
// sink(channel, position) in channel order: the exported function keeps the
// positions, the analysis layer the channels too, without a second search.
template <class Sink>
MORVELT_SEARCH void fixed_width_search_to(const double* spectrum, double* filtered,
                                          double* threshold, double sigma_factor, int count,
                                          double fwhm, Sink&& report) {
  fixed_width_search_in_stretches(spectrum, filtered, threshold, sigma_factor, count, fwhm,
                                  detail::NoStretchWork{}, report);
}

// morvelt_dll's search (include/morvelt.h).
MORVELT_SEARCH int fixed_width_search(const double* spectrum, double* filtered, double* threshold,
                                      double* peaks, double sigma_factor, int count, double fwhm) {
  int written = 0;
  fixed_width_search_to(spectrum, filtered, threshold, sigma_factor, count, fwhm,
                        [&](int /*channel*/, double position) { peaks[written++] = position; });
  return 0;
}

// morvelt_fwhm's search (include/morvelt.h), handing each peak to
// sink(channel, position) in channel order.
template <class Sink>
MORVELT_SEARCH void calibrated_search_to(const double* spectrum, double* filtered,
                                         double* threshold, double sigma_factor, int count,
                                         const double* fwhm_coefficients, int block_span,
                                         Sink&& sink) {
  if (count <= 0) return;

  double kernel_table[kernel_capacity] = {};
  // The last channel of each block is left to the next block's reach-back;
  // nothing at or beyond count is written, whatever the block span.
  filter_blocks({spectrum, count, fwhm_coefficients, block_span, sigma_factor, kernel_table,
                 filtered, threshold});

  locate_minima(filtered, threshold, count, sink);
}

// morvelt_fwhm's search (include/morvelt.h).
MORVELT_SEARCH int calibrated_search(const double* spectrum, double* filtered, double* threshold,
                                     double* positions, int* heights, double sigma_factor,
                                     int count, const double* fwhm_coefficients, int block_span) {
  int found = 0;
  calibrated_search_to(spectrum, filtered, threshold, sigma_factor, count, fwhm_coefficients,
                       block_span, [&](int channel, double position) {
                         positions[found] = position;
                         heights[found] = truncate_height(spectrum[channel]);
                         ++found;
                       });
  return found;
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_SEARCHES_H
