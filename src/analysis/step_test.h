// Tells a step in the continuum (a discriminator cut-off, a Compton edge)
// from a peak, and a step alone from a peak on a step. A step bends the
// counts down at its top, so it gives the filter a significant minimum as a
// peak does; only a peak needs a peak to describe the counts, whether or not
// it sits on a step.
#ifndef MORVELT_ANALYSIS_STEP_TEST_H
#define MORVELT_ANALYSIS_STEP_TEST_H

#include <limits>
#include <vector>

#include "analysis/extension.h"

namespace morvelt::analysis {

struct StepVerdict {
  bool step = false;     // a step or a bend of the continuum, not a peak
  bool on_step = false;  // a peak on a significant step, measured on that step:
  double position = std::numeric_limits<double>::quiet_NaN();
  double area = std::numeric_limits<double>::quiet_NaN();
  double area_sd = std::numeric_limits<double>::quiet_NaN();
  // A peak beside or on a significant step: where the step's best fit puts
  // it (the fitting stage then fits the step too); NaN for no such step.
  double step_place = std::numeric_limits<double>::quiet_NaN();
};

// The rule (step_model.h has the models):
//  - a candidate standing step_clear_z s.d. above the counts step_valley
//    FWHM to either side, and by more than those differ, is a peak: no
//    step, whose counts lie between its two levels, makes that; nor is one
//    whose two sides lie at one level (both cheap, before any fit);
//  - else, where the candidate's Gaussian on the continuum without a step is
//    not significant, it is a bend of the continuum;
//  - where no step lowers chi-square by step_chi2, it is a peak;
//  - where one does, the Gaussian is sought within a FWHM of the candidate
//    with every step, and it is a peak on a step when, where it fits best,
//    it has a positive area and lowers chi-square on the best step alone by
//    step_peak_chi2 times the fit's chi-square per degree of freedom (where
//    above one); a step otherwise.
// A peak on a step is placed and measured with the step: its position where
// the fit with the step puts it, its area and s.d. that fit's.
StepVerdict step_verdict(const Extended& e, double position, double fwhm,
                         const std::vector<double>& others);

inline bool looks_like_step(const Extended& e, double position, double fwhm,
                            const std::vector<double>& others) {
  return step_verdict(e, position, fwhm, others).step;
}

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STEP_TEST_H
