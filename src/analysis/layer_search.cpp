// The layer's own search, stage by stage (stages.h), and its first stages.
#include "analysis/layer_search.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/extension.h"
#include "analysis/fit/fit_stage.h"
#include "analysis/kept_workspace.h"
#include "analysis/search_pass.h"
#include "analysis/significance.h"
#include "analysis/stages.h"
#include "analysis/stretch_scan.h"
#include "analysis/tuning.h"
#include "analysis/width_plan.h"

namespace morvelt::analysis {

Analysis layer_search(const SpectrumView& spectrum, const SearchOptions& options) {
  return layer_search(spectrum, options, stretch_channels);
}

namespace {

// The candidates of one width plan: extend, detect and resolve stretch by
// stretch (or, with no stretch, over the whole spectrum: the plain
// statement), then measure and classify.
void find_candidates(const SpectrumView& spectrum, Search& search, int stretch) {
  if (stretch > 0) {
    scan(spectrum, search, stretch);
  } else {
    extend(spectrum, search);
    detect(search);
    resolve(search);
  }
  measure(search);
  classify(search);
}

}  // namespace

Analysis layer_search(const SpectrumView& spectrum, const SearchOptions& options, int stretch) {
  // Run stretch by stretch, the workspace holds a stretch and the passes'
  // reach beside it, whatever the spectrum's length.
  const std::size_t held =
      stretch > 0 ? std::min(spectrum.length, static_cast<std::size_t>(stretch)) : spectrum.length;
  const KeptWorkspace<Workspace> kept(held);
  Search search(kept.get());
  plan(spectrum, options, search);
  if (search.length > 0) {
    find_candidates(spectrum, search, stretch);
    // The fit measures the classified candidates: the flag rules judge the
    // search's own positions, and the fit starts from the search's areas.
    if (options.fit) fit::fit(spectrum, search);
    // An automatic width the fits moved: once more with the fitted law.
    WidthPlan again;
    if (options.fit && fit::research_plan(search, again)) {
      search.plan = std::move(again);
      search.plan.choice.fit_note.clear();
      search.unsearched.clear();
      search.warnings.clear();
      plan_runs(search);
      find_candidates(spectrum, search, stretch);
      fit::fit(spectrum, search);
      search.plan.choice.fit_note = search.plan.choice.fit_note.empty()
                                        ? "searched again with it"
                                        : "searched again with it; " + search.plan.choice.fit_note;
    }
  }
  return report(spectrum, options, search);
}

void plan(const SpectrumView& s, const SearchOptions& options, Search& search) {
  // The continuation past both ends must fit the library's int count too.
  if (s.length > static_cast<std::size_t>(INT_MAX - 2 * extension_limit)) {
    throw ArgumentError("counts", "has more than " + std::to_string(INT_MAX - 2 * extension_limit) +
                                      " channels, too many for the layer's search");
  }
  search.length = static_cast<int>(s.length);
  search.sigma = options.sigma;
  search.plan = plan_width(s, options);
  search.searched_width = search.plan.choice.source;
  plan_runs(search);
}

void plan_runs(Search& search) {
  search.segments = plan_segments(search.plan, search.length, search.unsearched);
  search.resolving = false;
  for (const Segment& seg : search.segments) {
    search.resolving =
        search.resolving || resolving_rule.width(seg.fwhm) < detection.width(seg.fwhm);
  }
}

namespace {

// Channels the straight line continuing an end rests on.
int fit_channels(double fwhm) {
  return static_cast<int>(std::min(extension_fit_most, extension_fit_fwhm * fwhm)) +
         extension_fit_extra;
}

}  // namespace

void extend(const SpectrumView& s, Search& search) {
  // The detection kernels are the widest, and the minima test needs one
  // channel more on each side.
  int margin = 0;
  for (const Segment& seg : search.segments) {
    margin = std::max(margin, kernel_half_width(detection.width(seg.fwhm)) + 2);
  }
  extend(s.counts, search.length, margin, fit_channels(search.segments.front().fwhm),
         fit_channels(search.segments.back().fwhm), search.extended);
}

std::vector<Candidate> candidates_of(const Search& search, const Pass& pass,
                                     const std::vector<Minimum>& minima) {
  std::vector<Candidate> out;
  out.reserve(minima.size());
  for (const Minimum& m : minima) {
    // The peaks' own width at their position; the segment's kernel may have
    // been chosen a few dozen channels away.
    const double f = search.plan.fwhm_at(m.position);
    const double fwhm = std::isfinite(f) && f > 0.0 ? f : pass.fwhm_at(m.channel);
    out.push_back({m.channel, m.position, m.significance, fwhm, &pass});
  }
  return out;
}

namespace {

// A candidate's values on `pass`, which holds its channel.
void take_values(const Pass& pass, Candidate& c) {
  c.pass_r[pass.slot] = pass.r(c.channel);
  c.pass_sd[pass.slot] = pass.sd_at(c.channel);
}

}  // namespace

std::vector<Candidate> minima_of(const Search& search, const Pass& pass) {
  std::vector<Candidate> out = candidates_of(search, pass, significant_minima(pass, prominence_sd));
  for (Candidate& c : out) take_values(pass, c);
  return out;
}

void detect(Search& search) {
  search.detect.slot = 0;
  run_pass(search.extended, search.segments, detection, search.sigma, search.detect);
  search.candidates = minima_of(search, search.detect);
  // The result's arrays, copied from the pass (scan writes them in place).
  const Pass& d = search.detect;
  const auto from = static_cast<std::ptrdiff_t>(d.at(0));
  const auto to = from + static_cast<std::ptrdiff_t>(search.length);
  search.filtered.assign(d.filtered.begin() + from, d.filtered.begin() + to);
  search.threshold.assign(d.threshold.begin() + from, d.threshold.begin() + to);
  search.response_sd.resize(static_cast<std::size_t>(search.length));
  response_over_sd(d.corrected.data() + from, d.threshold.data() + from, d.sigma,
                   search.response_sd.data(), static_cast<std::size_t>(search.length));
}

void resolve(Search& search) {
  if (!search.resolving) return;
  search.resolve.slot = 1;
  run_pass(search.extended, search.segments, resolving_rule, search.sigma, search.resolve);
  for (Candidate& c : search.candidates) take_values(search.resolve, c);
  std::vector<Candidate> minima = minima_of(search, search.resolve);
  for (Candidate& c : minima) take_values(search.detect, c);
  search.candidates = resolve_candidates(search.candidates, minima);
}

}  // namespace morvelt::analysis
