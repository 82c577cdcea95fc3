// Tells a step in the continuum (a discriminator cut-off, a Compton edge)
// from a peak. Both bend the counts down at the top, so both give the filter
// a significant minimum; only a peak needs a peak to describe the counts.
#ifndef MORVELT_ANALYSIS_STEP_TEST_H
#define MORVELT_ANALYSIS_STEP_TEST_H

#include <vector>

#include "analysis/extension.h"

namespace morvelt::analysis {

// Fits the counts within five FWHM by weighted least squares: a quadratic
// continuum, a Gaussian of the given FWHM at the candidate, one for every
// other candidate in reach (`others`, positions), and a smoothed step (as
// wide as the peaks, sharp, or three or six times as wide) placed anywhere
// within four FWHM of the candidate. A step is a candidate whose step term
// is significant and whose Gaussian is not, or keeps under half its size,
// once the step is allowed for.
bool looks_like_step(const Extended& e, double position, double fwhm,
                     const std::vector<double>& others);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_TEST_H
