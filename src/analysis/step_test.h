// Tells a step in the continuum (a discriminator cut-off, a Compton edge)
// from a peak. Both bend the counts down at the top, so both give the filter
// a significant minimum; only a peak comes back down on both sides.
#ifndef MORVELT_ANALYSIS_STEP_TEST_H
#define MORVELT_ANALYSIS_STEP_TEST_H

#include <vector>

#include "analysis/extension.h"

namespace morvelt::analysis {

// Each side's continuum is the straight line through two windows of counts
// between 1.5 and 4.5 FWHM away, extended to the candidate. A step is a
// significant difference between the two sides' lines at the candidate,
// with the centre not significantly above the higher one. A side whose
// windows hold another candidate (`others`, positions) cannot be used, and
// then the candidate is no step.
bool looks_like_step(const Extended& counts, double position, double fwhm,
                     const std::vector<double>& others);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_TEST_H
