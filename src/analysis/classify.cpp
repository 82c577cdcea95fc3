// The classify stage, and everything else about flags: why a candidate is
// not reported as a peak, what each flag is called, and the words listings
// give for it. A new flag gets its rule in flag_of, its name and reason
// below, and a place in Flag (include/morvelt/analysis.hpp).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "analysis/position_window.h"
#include "analysis/stages.h"
#include "analysis/step_test.h"
#include "analysis/tuning.h"
#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

namespace {

// A candidate whose nearest channel no run searched. The minima test needs
// both neighbours of a channel searched, so detection alone never places one
// there; a stage that moves candidates (fitting) can.
bool in_unsearched(const Search& search, double position) {
  if (!std::isfinite(position)) return false;
  const double nearest = std::floor(position + 0.5);
  return std::any_of(
      search.unsearched.begin(), search.unsearched.end(),
      [&](const ChannelRange& r) { return nearest >= r.first && nearest <= r.last; });
}

// The flag rules; `verdict`, when given, receives the step test's verdict
// (a peak on a step is measured there).
Flag flag_with(const Search& search, const Candidate& c, const std::vector<double>& other_positions,
               StepVerdict* verdict) {
  if (in_unsearched(search, c.position)) return Flag::unsearched;
  // Within one FWHM of an end a peak is cut off. Further in, while the
  // detection kernel still reaches past the end, the response rests partly
  // on the continuation there, a guess: only a strong candidate counts.
  const double edge = std::max(1.0, c.fwhm);
  const double reach = kernel_half_width(detection.width(c.fwhm));
  const double from_end = std::min(c.position, (search.length - 1) - c.position);
  if (!(from_end >= edge) || (from_end < reach && !(c.response_sd < -edge_significance))) {
    return Flag::edge;
  }
  const StepVerdict v = step_verdict(search.extended, c.position, c.fwhm, other_positions);
  if (verdict != nullptr) *verdict = v;
  return v.step ? Flag::step : Flag::none;
}

}  // namespace

Flag flag_of(const Search& search, const Candidate& c, const std::vector<double>& other_positions) {
  return flag_with(search, c, other_positions, nullptr);
}

void classify(Search& search) {
  std::vector<Candidate>& candidates = search.candidates;
  // The step test fits the neighbours within its reach (step_test.h) along
  // with the candidate: those, in list order, from a window.
  const PositionWindow window(candidates.size(),
                              [&](std::size_t i) { return candidates[i].position; });
  std::vector<std::size_t> near;
  std::vector<double> others;
  // Peaks on a step, measured there; applied once every candidate is judged
  // by the search's own positions.
  struct OnStep {
    std::size_t index;
    StepVerdict verdict;
  };
  std::vector<OnStep> on_step;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    Candidate& c = candidates[k];
    window.within(c.position, (step_fit_reach + 1.0) * c.fwhm, near);
    others.clear();
    for (std::size_t i : near) {
      if (i != k) others.push_back(candidates[i].position);
    }
    StepVerdict v;
    c.flag = flag_with(search, c, others, &v);
    if (c.flag == Flag::none) c.step_place = v.step_place;
    // Beside neighbours the fits share the counts out among several
    // Gaussians, and the search's own areas (solved together) stand.
    if (c.flag == Flag::none && v.on_step && others.empty() && std::isfinite(v.position) &&
        std::isfinite(v.area) && v.area_sd > 0.0) {
      on_step.push_back({k, v});
    }
  }
  // A peak on a step: where the fit with the step places it, and its area
  // over the step rather than over a straight continuum. The channel stays
  // the response minimum it was found at, so the order stays.
  for (const OnStep& o : on_step) {
    Candidate& c = candidates[o.index];
    c.position = o.verdict.position;
    c.area = o.verdict.area;
    c.area_sd = o.verdict.area_sd;
  }
}

}  // namespace morvelt::analysis

namespace morvelt {

const char* flag_name(Flag flag) {
  switch (flag) {
    case Flag::none:
      return "";
    case Flag::edge:
      return "edge";
    case Flag::step:
      return "step";
    case Flag::unsearched:
      return "unsearched";
  }
  return "";
}

const char* flag_reason(Flag flag) {
  switch (flag) {
    case Flag::none:
      return "";
    case Flag::edge:
      return "too close to the spectrum's end to tell from it";
    case Flag::step:
      return "a step or a bend in the continuum, not a peak";
    case Flag::unsearched:
      return "in channels no block searched";
  }
  return "";
}

}  // namespace morvelt
