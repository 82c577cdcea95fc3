// How many peaks a fit region holds, decided by the fit: members the counts
// do not support are removed, and a member is added where the residuals
// show one.
//
// The test is the likelihood ratio: a member is added when the deviance falls
// by at least `member_deviance` (chi-square of two degrees of freedom, area
// and position, at 0.27 %, the three-sigma level) and its own area is at
// least `member_significance` standard deviations; a member with a neighbour
// closer than `close_members` FWHM stays only when removing it raises the
// deviance by as much. Members further apart stay while their area is above
// one standard deviation: the search found them, and a weak peak beside a
// strong one is what a multiplet fit is for.
//
// The test leans on the width model, whose uncertainty the prior carries:
// where no member is added but the width left free fits better by
// `width_deviance` (chi-square of one degree of freedom at three sigma), the
// region keeps its own width: the data demand it.
#ifndef MORVELT_ANALYSIS_FIT_MULTIPLET_H
#define MORVELT_ANALYSIS_FIT_MULTIPLET_H

#include "analysis/fit/region_fit.h"

namespace morvelt::analysis::fit {

inline constexpr double member_deviance = 11.83;
// A member the search located has the search's evidence behind it already:
// it goes only when the information criterion prefers the region without
// it (the deviance rises by less than 2 per parameter, area and position).
inline constexpr double located_member_deviance = 4.0;
inline constexpr double member_significance = 3.0;
inline constexpr double close_members = 1.5;    // FWHM
inline constexpr double merged_members = 0.25;  // FWHM: one peak
inline constexpr int max_additions = 2;
inline constexpr double width_deviance = 9.0;
// Residuals over one FWHM this many s.d. above the model are worth a
// member's trial (a member needs member_significance anyway); a region
// whose fitted width is this many prior s.d. off is tried with its own.
inline constexpr double residual_trigger = 2.5;
inline constexpr double own_width_pull = 2.0;
// A region whose width the fit stretched that far above the law, with no
// residual to show where a member is missing, is tried with its strongest
// member split in two, `split_offset` FWHM either side.
inline constexpr double split_offset = 0.4;
// Where the law is only loosely known (its s.d. at least `loose_width` of
// the width: unchecked, or a width given that the lines contradict), a line
// wider than it fits as well as a blend: the split must then also beat the
// same members with the width left free by `split_deviance`, the
// information criterion's price of the split's two more parameters (area
// and position; the width is shared). A blend 0.8 FWHM apart differs from
// one wider line only in its flatter top, and a threshold of chi-square of
// one degree of freedom at three sigma (9) resolved 4 in 10 such pairs.
inline constexpr double loose_width = 0.05;
inline constexpr double split_deviance = 4.0;
// Semiconductor peaks carry a low-energy tail that a Gaussian alone leaves
// in the residuals (or takes for a small peak beside), and their areas low.
// A region whose strongest member has at least `tail_significance` s.d. and
// whose chi-square is two of its s.d. above counting statistics is fitted again with a tail
// `tail_length_fwhm` FWHM long, before any member is added; the tail stays when the deviance falls
// by `width_deviance`.
inline constexpr double tail_significance = 30.0;
// Members below a strong one, closer than close_members FWHM and under this
// share of its area, may be its tail: the fit with the tail and without
// them is kept when its deviance plus 2 per parameter (4 for the tail,
// 4 per member) is no higher.
inline constexpr double tail_share = 0.3;
inline constexpr double tail_length_fwhm = 0.5;
// The tail's trial is made only where the score test of a tail predicts a
// saving of at least `tail_screen_deviance` at some length (a fraction one
// s.d. above none). The fitted tails that saved width_deviance had
// predicted savings from a quarter of what they saved upwards, so the screen
// is set well below it: it spares the trials whose tail the counts do not
// even point to.
inline constexpr double tail_screen_deviance = 1.0;

struct MultipletFit {
  RegionFit fit;
  int origin[max_members] = {};  // per member: its index among the start members, -1 if added
  int added = 0;
  int removed = 0;
  bool own_width = false;  // the region's width left to the data
  bool tail = false;       // fitted with a tail (the model's tail and tail_length set)
  double tail_length = 0.0;
};

// Whether a tailed fit of the region, fitted as `fit` under `model` without
// a tail, could save as much of the deviance as a tail must: false only
// where the score test of a tail falls short of tail_screen_deviance at
// every length a tailed fit can reach.
bool tail_may_save(const double* counts, const RegionModel& model, const RegionFit& fit,
                   FitScratch& scratch);

// Fits the region from the start members and decides its members. With
// `decide` false the start members are fitted as they are. `first`, when
// given, is the fit of the start members already made.
// `may_add` false keeps members from being added (a region over a step in
// the continuum misfits for the step, not for a missing peak).
MultipletFit fit_multiplet(const double* counts, const RegionModel& model, const Member* start,
                           int members, bool decide, FitScratch& scratch,
                           const RegionFit* first = nullptr, bool may_add = true);

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_MULTIPLET_H
