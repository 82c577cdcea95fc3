// One fit region: a few peaks of one shared width on a local polynomial
// continuum, fitted to the counts by their Poisson likelihood.
//
// The likelihood, not least squares with weights from the counts: weights
// 1/y make channels that fell low count more and bias every area low, and
// below about 20 counts a channel the Gaussian approximation is poor anyway.
// Levenberg-Marquardt steps on the deviance with the expected (Fisher)
// information, from analytic derivatives; the same matrix at the optimum is
// the covariance. The width is one parameter for all members, held near the
// width model by a Gaussian prior of the model's own uncertainty, so that the
// model's uncertainty is carried into every area and the data can still move
// the width where they are strong enough.
#ifndef MORVELT_ANALYSIS_FIT_REGION_FIT_H
#define MORVELT_ANALYSIS_FIT_REGION_FIT_H

#include <vector>

#include "analysis/fit/peak_shape.h"

namespace morvelt::analysis::fit {

inline constexpr int max_members = 12;
inline constexpr int max_continuum_terms = 3;
inline constexpr int max_step_terms = 2;  // a step's height and place
inline constexpr int max_parameters = max_continuum_terms + 3 + max_step_terms + 2 * max_members;
inline constexpr double min_tail_length = 0.25;
inline constexpr double max_tail_length = 2.0;
inline constexpr double max_tail_fraction = 0.6;
// A width left to the data: a prior as wide as the width itself only keeps
// the fit away from absurd widths.
inline constexpr double free_width_sd = 1.0;
inline constexpr double member_reach = 1.0;
// The covariance is scaled by the chi-square per degree of freedom only
// beyond this many of its s.d. above 1 (region_fit.cpp).
inline constexpr double misfit_sd = 2.0;
// A step's place stays within this many FWHM of where it started.
inline constexpr double step_place_reach = 1.0;

// What a fit of one region holds fixed. Channels are array indices.
struct RegionModel {
  int first = 0;
  int count = 0;                // channels first ... first + count - 1
  int continuum_terms = 2;      // 2: linear, 3: quadratic
  double width_prior = 0.0;     // FWHM, channels
  double width_prior_sd = 0.0;  // its standard deviation; > 0
  // The width model's relative change per channel about the centre: a
  // member at x is (1 + width_slope (x - centre)) times as wide as the
  // fitted width, which is the width at the centre. One parameter still,
  // for a region of scintillator peaks spans widths that differ.
  double width_slope = 0.0;
  // The continuum exp(b0 + b1 t + b2 t^2), not the polynomial itself: a
  // scintillator's continuum falls by e every few FWHM, and a line or a
  // parabola over it lies above it under the peak.
  bool exponential = false;
  // A low-energy tail on every member: a fraction of each area in a tail of
  // some length, both parameters of the region (the length from
  // min_tail_length to max_tail_length FWHM); `tail_length` (channels) is
  // where the length starts.
  bool tail = false;
  double tail_length = 0.0;
  // With `tail`, Gaussian priors on the tail's fraction and length (channels)
  // where their s.d. are positive: the tail the spectrum's strong lines
  // share, held on every region.
  double tail_prior = 0.0;
  double tail_prior_sd = 0.0;
  double tail_length_prior = 0.0;
  double tail_length_prior_sd = 0.0;
  // A step in the continuum (a line's own Compton shelf, a Compton edge):
  // the continuum drops by a fitted height across a place, smoothed as the
  // peaks are, 0.5 erfc((x - place) / (sqrt 2 sd)) with the region's width
  // at the place. With `step_on_member` the place is the position of the
  // member that started nearest `step_at` (channels): a step under a line
  // and the line moved along it have the same shape to first order, so the
  // counts cannot place the two apart, and a free place takes the area with
  // it. Otherwise (an edge beside the lines) the place is a parameter, from
  // `step_at` and within step_place_reach FWHM of it.
  bool step = false;
  bool step_on_member = true;
  double step_at = 0.0;

  // The priors' terms of the objective at a tail fraction and length.
  double tail_priors(double fraction, double length) const {
    double sum = 0.0;
    if (tail && tail_prior_sd > 0.0) {
      const double u = (fraction - tail_prior) / tail_prior_sd;
      sum += u * u;
    }
    if (tail && tail_length_prior_sd > 0.0) {
      const double u = (length - tail_length_prior) / tail_length_prior_sd;
      sum += u * u;
    }
    return sum;
  }

  double width_ratio(double x) const {
    const double r = 1.0 + width_slope * (x - centre());
    return r > 0.2 ? r : 0.2;
  }
  double centre() const { return first + 0.5 * (count - 1); }
  double half() const { return count > 1 ? 0.5 * (count - 1) : 1.0; }
};

struct Member {
  double area;
  double position;
};

struct MemberFit {
  double fwhm = 0.0;  // the region's width at this member
  double area = 0.0;
  double area_sd = 0.0;
  double position = 0.0;
  double position_sd = 0.0;
};

struct RegionFit {
  bool ok = false;  // converged to a finite optimum with a usable covariance
  int members = 0;
  MemberFit member[max_members];
  // Continuum b0 + b1 t + b2 t^2 with t = (channel - centre) / half (its
  // exponential with RegionModel::exponential).
  double continuum[max_continuum_terms] = {};
  double fwhm = 0.0;  // at the region's centre
  double fwhm_sd = 0.0;
  double tail_fraction = 0.0;  // with RegionModel::tail
  double tail_fraction_sd = 0.0;
  double tail_length = 0.0;  // channels
  double step_height = 0.0;  // with RegionModel::step: counts per channel, higher below
  double step_height_sd = 0.0;
  double step_place = 0.0;  // channels
  // The covariance of the continuum's terms (continuum's order) and, at
  // index max_continuum_terms, the step's height; zero past them.
  double continuum_covariance[max_continuum_terms + 1][max_continuum_terms + 1] = {};
  double objective = 0.0;  // deviance plus the width prior's term
  double deviance = 0.0;
  double pearson = 0.0;  // sum of (y - mu)^2 / mu
  int dof = 0;           // channels + 1 (the prior) - parameters
  double chi2_reduced() const;
};

// Per-thread scratch of a fit: channel edges per member.
struct FitScratch {
  std::vector<Edge> edges;
  std::vector<double> anchors;  // where each member started
  std::vector<double> model;    // the fitted counts per channel, for the residuals
  std::vector<double> t;        // per channel: its place on the continuum's axis
  std::vector<double> mu;       // per channel: the expected counts of the last evaluation
  std::vector<double> kept_mu;  // and of the point the fit stands on
  // Sums over every member at every channel, the plain arithmetic that the
  // fit's skipping of members beyond their reach must match (tests).
  bool every_channel = false;
};

// Fits `members` peaks (at most max_members) starting from `start`. The
// region needs more channels than parameters and counts that are finite and
// not negative. A member stays within `member_reach` FWHM of where it
// started: further, it has left its own peak for another feature.
RegionFit fit_region(const double* counts, const RegionModel& model, const Member* start,
                     int members, FitScratch& scratch);

// The fitted model's expected counts at channel `channel` of the region.
double model_counts(const RegionModel& model, const RegionFit& fit, int channel);

// What a region fitted without a tail says about a tail of `length`
// channels on its members: one Newton step in the fraction from `from`
// (the other parameters where the fit left them, all free but the length),
// and that step's s.d. It may end below zero: a fraction bounded at zero is
// biased up wherever the counts cannot show the tail, and the mean of many
// such lines would be a tail invented. The likelihood is nearly linear in
// the fraction, so a step or two from near the answer is about where a fit
// would go, at the cost of one evaluation each.
struct TailEvidence {
  bool ok = false;
  double fraction = 0.0;
  double fraction_sd = 0.0;
};
TailEvidence tail_evidence(const double* counts, const RegionModel& plain, const RegionFit& fit,
                           double length, double from, FitScratch& scratch);

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_REGION_FIT_H
