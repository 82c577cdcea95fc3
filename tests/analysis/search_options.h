// Small pieces the layer's tests share: options for a width, and the peaks
// that stand well above the noise.
#ifndef MORVELT_TESTS_ANALYSIS_SEARCH_OPTIONS_H
#define MORVELT_TESTS_ANALYSIS_SEARCH_OPTIONS_H

#include <vector>

#include "morvelt/analysis.hpp"

namespace morvelt_test {

inline morvelt::SearchOptions with_fwhm(double fwhm) {
  morvelt::SearchOptions o;
  o.fwhm = fwhm;
  return o;
}

// At sigma 3 a spectrum of a few thousand channels has a few noise peaks of
// its own; 8 standard deviations is well above them.
inline std::vector<morvelt::Peak> strong(const morvelt::Analysis& a) {
  std::vector<morvelt::Peak> peaks;
  for (const morvelt::Peak& p : a.peaks) {
    if (p.significance > 8.0) peaks.push_back(p);
  }
  return peaks;
}

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_ANALYSIS_SEARCH_OPTIONS_H
