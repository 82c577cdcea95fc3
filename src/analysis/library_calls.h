// The two exported functions called over owned arrays, and what follows
// exactly from their outputs.
#ifndef MORVELT_ANALYSIS_LIBRARY_CALLS_H
#define MORVELT_ANALYSIS_LIBRARY_CALLS_H

#include <cstddef>
#include <vector>

namespace morvelt::analysis {

struct LibraryOutput {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> positions;  // one per peak channel, in channel order
  std::vector<int> channels;      // the peak channels
};

// morvelt_dll over counts[0 .. length). The library writes no peak count;
// the channels are those whose response passes its own three tests.
LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma);

// morvelt_fwhm over counts[0 .. length) with zero-filled response arrays.
LibraryOutput call_calibrated(const double* counts, std::size_t length, const double model[3],
                              double sigma, int block_span);

// The sum of the kernel's taps, as the library sums them: its response at
// the centre of a flat spectrum of ones.
double tap_sum(double kernel_width);

// The library's response at channel `at` of the expected counts of a peak
// of unit area and the given FWHM centred at `position` (channel units, on
// an otherwise empty spectrum).
double unit_peak_response(double kernel_width, double peak_fwhm, double position, int at);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_LIBRARY_CALLS_H
