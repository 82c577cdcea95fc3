// The layer's own search as named stages over one result type:
//
//   plan -> extend -> detect -> resolve -> measure -> classify -> fit -> report
//
// extend, detect and resolve run stretch by stretch (scan), so that their
// arrays are a stretch long; the stages as named are their plain statement
// over the whole spectrum at once, and give the same candidates and arrays.
//
// Every stage but report works in the spectrum's index: channel i is
// counts[i] of the caller's array (the extended spectrum and the passes read
// their own arrays through Extended::at and Pass::at, which take that index).
// The report stage alone turns it into the file's channel numbering.
// docs/design.md draws the stages and says where a new one goes.
#ifndef MORVELT_ANALYSIS_STAGES_H
#define MORVELT_ANALYSIS_STAGES_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis/extension.h"
#include "analysis/search_pass.h"
#include "analysis/width_plan.h"
#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

// A candidate peak, in the spectrum's index.
struct Candidate {
  int channel;         // the response minimum
  double position;     // sub-channel position
  double response_sd;  // the pass's corrected response over its s.d. (negative at a peak)
  double fwhm;         // the peaks' FWHM at the position
  const Pass* pass;    // the pass whose minimum it is
  double area = 0.0;
  double area_sd = 0.0;
  Flag flag = Flag::none;
  // fit: what the fit measured besides (region -1: not fitted).
  double position_sd = std::numeric_limits<double>::quiet_NaN();
  double fwhm_sd = std::numeric_limits<double>::quiet_NaN();
  double chi2_reduced = std::numeric_limits<double>::quiet_NaN();
  int region = -1;
  // classify: a peak beside or on a significant step, where the step test
  // put the step (NaN: none); the fit then fits a step there too.
  double step_place = std::numeric_limits<double>::quiet_NaN();
  // measure: each pass's corrected response and its s.d. at `channel`
  // (index Pass::slot: detection 0, resolving 1; NaN for a pass that did not
  // run), taken while the passes held the channel.
  double pass_r[2] = {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN()};
  double pass_sd[2] = {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN()};
};

// The working arrays, which each thread keeps from one search to the next
// (kept_workspace.h).
struct Workspace {
  Extended extended;
  Pass detect;
  Pass resolve;
  PassWindow window;
};

// What the stages hand on. Each stage reads what the ones before it left
// and adds its own part.
struct Search {
  explicit Search(Workspace& arrays)
      : extended(arrays.extended),
        detect(arrays.detect),
        resolve(arrays.resolve),
        extended_window(arrays.window) {}

  int length = 0;
  double sigma = 3.0;
  // plan: the peaks' width per channel and the runs of one kernel width;
  // channels of no run are unsearched.
  WidthPlan plan;
  std::vector<Segment> segments;
  std::vector<ChannelRange> unsearched;
  bool resolving = false;  // some run's resolving kernel is narrower than its detection kernel
  // extend: the spectrum continued past both ends; detect, resolve: the passes.
  Extended& extended;
  Pass& detect;
  Pass& resolve;
  PassWindow& extended_window;  // scan: the stretch the passes read
  // detect onwards: in ascending channel (two passes may share one).
  std::vector<Candidate> candidates;
  // detect: the result's per-channel arrays, the detection pass's response,
  // threshold and response over its s.d., channels 0 ... length - 1 (the
  // report moves them out and sets unsearched channels to NaN).
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> response_sd;
  // fit: its regions (members as indices into candidates), the fitted
  // counts per channel and what the caller should know about the width.
  std::vector<FitRegion> regions;
  std::vector<double> fitted;
  std::vector<std::string> warnings;
  // fit: the width law it ended on and its s.d., per array index; and where
  // the width the search used came from.
  std::function<double(double)> fitted_law;
  std::function<double(double)> fitted_law_sd;
  WidthSource searched_width = WidthSource::fallback;
};

// Each stage: what it takes from `search` and what it leaves there.

// The width plan and the runs (plan, segments, unsearched, resolving), from
// the options and the spectrum's calibrations. Throws ArgumentError for a
// width the search cannot use or a spectrum too long to extend.
void plan(const SpectrumView& spectrum, const SearchOptions& options, Search& search);
// The runs of one kernel width (segments, unsearched, resolving) from
// search.plan.
void plan_runs(Search& search);
// The spectrum continued past both ends by the widest kernel's reach.
void extend(const SpectrumView& spectrum, Search& search);
// The detection pass and its significant minima: the first candidates.
void detect(Search& search);
// The resolving pass, where it is narrower: a candidate it shows as two or
// more minima becomes those minima, and a minimum beside a candidate but
// apart from every one is a candidate of its own.
void resolve(Search& search);
// extend, detect and resolve, their passes run `stretch` channels at a time
// (stretch_scan.cpp): the same candidates and result arrays, with every
// array but the result's a stretch long.
void scan(const SpectrumView& spectrum, Search& search, int stretch);
// Net areas and their s.d. from the response (areas.cpp).
void measure(Search& search);
// Each candidate's flag (classify.cpp): the one place for the flag rules.
void classify(Search& search);
// The caller's result, in the file's channel numbering; the search's
// per-channel arrays are moved into it.
Analysis report(const SpectrumView& spectrum, const SearchOptions& options, Search& search);

// keV at a position in the file's numbering; NaN when uncalibrated.
double energy_at(const SpectrumView& spectrum, double file_position);
// A peak row: channel and position in the file's numbering, with what
// follows from the spectrum's calibration and live time (report.cpp, for
// the exact calls too).
Peak make_peak(const SpectrumView& spectrum, int channel, double position, double response_sd,
               double fwhm, double area, double area_sd, Flag flag);
// The spectrum's live and real time into the result.
void set_times(Analysis& analysis, const SpectrumView& spectrum);

// The significant minima of one of the search's passes as candidates, each
// with the peaks' own FWHM at its position (detect, resolve), and their
// values on the passes that have run.
std::vector<Candidate> minima_of(const Search& search, const Pass& pass);
// Minima of `pass` as candidates, their pass values left for the caller.
std::vector<Candidate> candidates_of(const Search& search, const Pass& pass,
                                     const std::vector<Minimum>& minima);

// The stages' inner steps, for their tests: candidates in ascending channel.
std::vector<Candidate> resolve_candidates(const std::vector<Candidate>& detected,
                                          const std::vector<Candidate>& minima);
// The plain statement of resolve_candidates: every minimum against every
// candidate.
std::vector<Candidate> resolve_candidates_plain(const std::vector<Candidate>& detected,
                                                const std::vector<Candidate>& minima);
void estimate_areas(std::vector<Candidate>& peaks);
// The plain statement of estimate_areas: every candidate against every one.
void estimate_areas_plain(std::vector<Candidate>& peaks);
Flag flag_of(const Search& search, const Candidate& candidate,
             const std::vector<double>& other_positions);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STAGES_H
