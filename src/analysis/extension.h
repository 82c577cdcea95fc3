// The spectrum continued past both ends, so that the kernel is never cut
// off there: a cut-off kernel no longer sums to zero and turns the ends of
// any continuum into strong false peaks.
#ifndef MORVELT_ANALYSIS_EXTENSION_H
#define MORVELT_ANALYSIS_EXTENSION_H

#include <cstddef>
#include <vector>

namespace morvelt::analysis {

struct Extended {
  std::vector<double> counts;  // margin channels, the spectrum, margin channels
  std::vector<double> sums;    // running sums of counts, one longer
  int margin = 0;
  int length = 0;  // of the spectrum itself

  // Mean count of channels centre - half ... centre + half, clipped to the
  // extended range.
  double mean(int centre, int half) const;

  // The extended counts at array index i of the spectrum (-margin <= i < length + margin).
  double at(int i) const {
    return counts[static_cast<std::size_t>(i) + static_cast<std::size_t>(margin)];
  }
};

// Each end continues the straight line fitted to the counts next to it,
// never below zero. fit_left and fit_right are the numbers of channels the
// lines rest on.
Extended extend(const double* counts, int length, int margin, int fit_left, int fit_right);
// The same into `e`, reusing its storage.
void extend(const double* counts, int length, int margin, int fit_left, int fit_right, Extended& e);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_EXTENSION_H
