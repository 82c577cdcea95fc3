// The fitting stage: after the search has located and resolved its peaks,
// every peak is measured by fitting it, alone or with the neighbours whose
// counts overlap its own, and the peaks' width is calibrated on the fits.
//
// Two passes. The first fits the clusters of touching windows that hold an
// isolated peak, with the width nearly free (for an automatic width also the
// weak isolated lines, and each line of a crowded cluster with its
// neighbours), and their widths make the width model (or check the one
// given or found in the file); the second fits every region (a cluster, or
// a core of a long one with its guests) with the width held to that model
// within its uncertainty, and decides each region's members (multiplet.h).
#ifndef MORVELT_ANALYSIS_FIT_FIT_STAGE_H
#define MORVELT_ANALYSIS_FIT_FIT_STAGE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/fit/width_model.h"
#include "analysis/stages.h"
#include "analysis/width_plan.h"
#include "morvelt/analysis.hpp"

namespace morvelt::analysis::fit {

// Region windows reach this many FWHM either side of each peak; peaks whose
// windows touch are fitted together.
inline constexpr double region_reach = 3.0;
// Neighbours this many FWHM apart or more are fitted in regions of their own.
inline constexpr double region_apart = 4.0;
// A cluster of touching windows longer than max_cluster_members peaks is
// fitted as cores: peaks closer than chain_gap FWHM (the multiplet decision
// needs them together), up to max_core_members; a neighbour whose body,
// guest_reach FWHM either side of it, reaches into a core's window is fitted
// there as a guest and reported by its own core. Beyond 2.5 FWHM two lines
// share under 0.2 % of an area past their midpoint, and 1.5 FWHM holds all
// but 0.02 % of a line. A long chain so costs what its peaks cost apart.
// Eight, not fewer: a scintillator's lines a few wide FWHM apart make
// clusters of six to eight, and cut into cores there a close pair came
// back as one wide line (a measured Th-232 spectrum); the cost per line
// is the same either way.
inline constexpr int max_cluster_members = 8;
inline constexpr double chain_gap = 2.5;
inline constexpr double guest_reach = 1.5;
inline constexpr int max_core_members = 6;
// Regions this many FWHM long or longer get a quadratic continuum.
inline constexpr double quadratic_region = 12.0;
// A step in a region's continuum (RegionModel::step) where the step test saw
// one beside a peak stays when it lowers the deviance by this much for each
// of its parameters (the height, and the place where it has its own):
// chi-square of two degrees of freedom at three sigma, shared out. It sits
// on the nearest member within step_beside FWHM of where the step test put
// it (there the counts cannot tell the two places apart), else at a place
// of its own.
inline constexpr double step_term_deviance = 6.0;
inline constexpr double step_beside = 1.0;
// A region whose straight continuum changes by this much of its level from
// its centre to either end is tried with an exponential continuum too.
inline constexpr double steep_continuum = 0.1;
// An exponential continuum's curvature (its logarithm's parabola) stays when
// it lowers the deviance by this much: the information criterion's price of
// one parameter. On the scintillator's continuum (a floor under it, a
// backscatter hump) areas were 2-3 % low without it, 1.7-2.6 % low at chi-square
// of one degree of freedom at three sigma (as for straight continua).
inline constexpr double curved_exponential_deviance = 2.0;
// An exponential region is fitted again with up to window_trim FWHM cut
// from either end (at least least_window_trim), every member staying
// window_keep of its FWHM inside (a line's body and a little continuum
// beside it); a line of at least window_line_significance s.d. whose area
// moves by more than window_spread_z s.d. of what the channels cut away
// give owes that much to where the window ends, and its s.d. holds the
// move (window_moves, fit_stage.cpp). Strong lines only: there the
// continuum's errors outgrow the counts' own.
inline constexpr double window_trim = 1.0;
inline constexpr double window_spread_z = 2.0;
inline constexpr double window_keep = 1.5;
inline constexpr double least_window_trim = 0.5;
inline constexpr double window_line_significance = 30.0;
// Isolated peaks that calibrate the width: at least this significant, and a
// fit whose chi-square per degree of freedom is at most width_peak_chi2 (the
// width's s.d. grows with it, so a fair fit on a structured continuum still
// counts, for less).
inline constexpr double width_peak_significance = 8.0;
inline constexpr double width_peak_clear = 2.0;  // FWHM to the nearest other member
inline constexpr double width_peak_chi2 = 3.0;
// An automatic width takes weaker isolated lines too, down to
// weak_width_significance, their widths trusted to weak_width_sd of
// themselves at best: the continuum's errors are a larger part of a weak
// line's counts, and bend its width more.
inline constexpr double weak_width_significance = 5.0;
inline constexpr double weak_width_sd = 0.1;
// Weak lines' and multiplets' widths count where there are this many of
// the kind: a lone one cannot be checked against the others.
inline constexpr int least_points_of_a_kind = 3;
// The first pass fits clusters of up to width_cluster_members lines whole;
// each line of a longer one is fitted in its own window with its
// neighbours as guests, all with one shared width, which it gives where no
// two members are closer than shared_width_clear FWHM (closer, they are
// one line the search split).
inline constexpr int width_cluster_members = 3;
inline constexpr double shared_width_clear = 1.0;
// Lines so fitted, at most (evenly spread when there are more).
inline constexpr std::size_t shared_width_fits = 48;
// Isolated peaks that agree on one width wider than a width given are lines
// of that width, not blends of lines of the width given, when they fit as
// single lines better than as such blends by this much, summed over them, in
// the information criterion (deviance plus 2 per parameter): a spectrum of
// identical doublets looks like one of wide lines, and only the shape can
// tell them apart, over many lines.
inline constexpr double blend_deviance_margin = 9.0;
// A low-energy tail that the isolated peaks share (at least tail_law_peaks
// of them, weak ones too) is held on every region, by the rule of
// shared_tail (fit_stage.cpp): their evidence together saves
// tail_law_deviance of summed deviance (three sigma, and 2 for each of its
// two parameters) at a length inside the ladder of tail_ladder rungs from
// min_tail_length FWHM, doubling, neither end saving ladder_end_margin more
// (lengths whose savings differ by less are the same to the lines: two
// parameters' worth in the information criterion); the tail holds
// least_shared_tail to max_shared_tail of the area (a smaller one moves no
// area by more than about half of it; a larger one is a neighbour's or a
// step's counts); holding the lines to it saves as much; and it beats, by
// tail_law_deviance in the information criterion, a neighbour beside each
// line (started with neighbour_share of its area, neighbour_offset FWHM
// away). A line's evidence above tail_refit_sd of its s.d. is refitted with
// the length held; the others step again from the mean, tail_steps times.
// The fraction's prior is the lines' scatter about it, at least
// least_tail_sd, its length's tail_length_sd of itself. Weak lines cannot
// show their tail, and without it their areas fall short by about half of it.
inline constexpr int tail_law_peaks = 3;
inline constexpr double tail_law_deviance = 13.0;
inline constexpr int tail_ladder = 4;
inline constexpr double ladder_end_margin = 4.0;
inline constexpr double least_shared_tail = 0.01;
inline constexpr double max_shared_tail = 0.3;
inline constexpr double neighbour_share = 0.2;
inline constexpr double neighbour_offset = 1.0;
inline constexpr double tail_refit_sd = 3.0;
inline constexpr int tail_steps = 2;
inline constexpr double least_tail_sd = 0.02;
inline constexpr double tail_length_sd = 0.25;
// A candidate the fit moved this many FWHM is classified again where it is:
// the weak candidates beside a Compton edge that the fit pulls onto its
// shoulder move a tenth of a FWHM and more (at a quarter, 0.05-0.07 of them
// per edge stayed; at a tenth 0.01-0.03, with 2 x Lc detection unchanged).
inline constexpr double moved_reclassify = 0.1;
// A step-flagged candidate the fit moved is judged again, with its fitted
// neighbours, when an unflagged member of its region lies within
// rejudge_members FWHM, both are at least rejudge_significance s.d. and the
// region fits within counting statistics (a Gaussian laid over a Compton
// edge does not: judged again without that, 0.1-0.3 artefacts per edge).
inline constexpr double rejudge_members = 2.0;
inline constexpr double rejudge_significance = 8.0;

// A peak as the fit measured it; array indices.
struct FittedPeak {
  int channel;
  double position;
  double position_sd;
  double fwhm;
  double fwhm_sd;
  double area;
  double area_sd;
  double response_sd;   // the search's corrected response over its s.d.
  double chi2_reduced;  // its region's; NaN when not fitted
  int region;           // index into FitOutput::regions; -1 when not fitted
  // Where and how wide the search saw it (the fitted values for a member
  // the fit added): the flag rules judge the search's candidate.
  double search_position;
  double search_fwhm;
  int origin;              // index among the candidates; -1 for a member the fit added
  bool over_step = false;  // its region's continuum has a step (RegionModel::step)
};

struct FitOutput {
  std::vector<FittedPeak> peaks;   // ascending position
  std::vector<FitRegion> regions;  // first/last and members as array indices
  std::vector<double> fitted;      // per channel; NaN outside regions
  WidthChoice width;
  // The width the second pass used, per array index, and its s.d.
  std::function<double(double)> law;
  std::function<double(double)> law_sd;
  std::vector<WidthPoint> width_points;  // the isolated peaks' widths the law was fitted to
  std::vector<std::string> warnings;
};

// An automatic width the fits moved this far (relative, and in the law's own
// s.d.) anywhere among the peaks is searched again with the fitted law: the
// search's kernels, and the regions, were cut for peaks of the wrong width.
inline constexpr double research_moved = 0.1;
inline constexpr double research_moved_sd = 3.0;

// `located` in ascending channel order; `response_sd(i)` the search's
// corrected response over its s.d. at array index i.
FitOutput fit_peaks(const double* counts, int length, const std::vector<Candidate>& located,
                    const WidthPlan& plan, const std::function<double(int)>& response_sd);

// The stage (stages.h), after classify: the search's candidates, flagged by
// the search's own positions, become the fitted peaks; members the fit
// added are classified here; the width choice, regions and fitted curve go
// into `search`.
void fit(const SpectrumView& spectrum, Search& search);

// After `fit`: the plan of a search again with the law the fits measured,
// when the width was automatic and the fits moved it by research_moved and
// research_moved_sd of its s.d. somewhere among the peaks; false otherwise.
bool research_plan(const Search& search, WidthPlan& plan);

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_FIT_STAGE_H
