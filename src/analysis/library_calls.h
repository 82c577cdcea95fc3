// The library's two searches (core/searches.h, what morvelt_dll and
// morvelt_fwhm run) called over owned arrays, and what follows exactly from
// their outputs.
#ifndef MORVELT_ANALYSIS_LIBRARY_CALLS_H
#define MORVELT_ANALYSIS_LIBRARY_CALLS_H

#include <cstddef>
#include <vector>

namespace morvelt::analysis {

struct LibraryOutput {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> response_sd;  // response_over_sd of the two (significance.h)
  std::vector<double> positions;    // one per peak, in channel order
  std::vector<int> channels;        // the peak channels
};

// morvelt_dll's search over counts[0 .. length), with the channel of each
// peak its locator reports: the same bits as morvelt_dll over arrays of
// length, then response_over_sd_plain over all of them.
LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma);

// morvelt_fwhm's search over counts[0 .. length) with zero-filled response arrays.
LibraryOutput call_calibrated(const double* counts, std::size_t length, const double model[3],
                              double sigma, int block_span);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_LIBRARY_CALLS_H
