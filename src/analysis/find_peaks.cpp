// The layer's search: what it hands the library and what it makes of the
// arrays that come back.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/areas.h"
#include "analysis/arguments.h"
#include "analysis/extension.h"
#include "analysis/kept_workspace.h"
#include "analysis/library_calls.h"
#include "analysis/search_pass.h"
#include "analysis/step_test.h"
#include "analysis/width_plan.h"
#include "morvelt/analysis.hpp"

namespace morvelt {

namespace {

using analysis::LibraryOutput;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double energy_at(const SpectrumView& s, double position) {
  return s.energy ? s.energy->energy(position) : not_a_number;
}

// Times as the spectrum gives them; a rate needs a positive, finite live time.
double seconds_or_nan(const std::optional<double>& t) {
  return t && std::isfinite(*t) && *t > 0.0 ? *t : not_a_number;
}

// A peak row in the file's numbering, with what follows from the spectrum's
// calibration and live time. `position` is already in the file's numbering.
Peak make_peak(const SpectrumView& s, int channel, double position, double response_sd, double fwhm,
               double area, double area_sd, Flag flag) {
  Peak p{};
  p.channel = channel;
  p.position = position;
  p.position_sd = not_a_number;
  p.energy_kev = energy_at(s, position);
  p.fwhm = fwhm;
  p.fwhm_sd = not_a_number;
  // The calibration's width across the peak, so a curved calibration is
  // read where the peak is.
  p.fwhm_kev = s.energy ? std::fabs(s.energy->energy(position + 0.5 * fwhm) -
                                    s.energy->energy(position - 0.5 * fwhm))
                        : not_a_number;
  p.area = area;
  p.area_sd = area_sd;
  const double live = seconds_or_nan(s.live_time);
  p.rate_cps = area / live;
  p.rate_cps_sd = area_sd / live;
  p.significance = -response_sd;
  p.response_sd = response_sd;
  p.chi2_reduced = not_a_number;
  p.region = -1;
  p.flag = flag;
  return p;
}

void set_times(Analysis& a, const SpectrumView& s) {
  a.live_time_s = seconds_or_nan(s.live_time);
  a.real_time_s = seconds_or_nan(s.real_time);
}

double sd_from(double threshold, double sigma) { return threshold / -sigma; }

double ratio_or_zero(double response, double sd) {
  if (sd > 0.0) return response / sd;
  return response == 0.0 ? 0.0 : not_a_number;
}

// Below about 1.8 channels the sampled kernel's taps no longer sum to zero,
// so a flat continuum alone drives the response below its threshold. The
// exact calls use such a kernel as asked, but say so.
void warn_of_narrow_kernels(Analysis& a, const SearchOptions& options, std::size_t length) {
  double narrowest = std::numeric_limits<double>::infinity();
  if (options.kernel_width) {
    narrowest = *options.kernel_width;
  } else {
    const Resolution& m = *options.library_resolution;
    const int count = static_cast<int>(length);
    const int span = options.block_span.value_or(count);
    const int blocks = span >= 128 ? span / 128 : 1;
    for (int b = 0; b < blocks && 128 * b - 499 < count; ++b) {
      const double x = b == 0 ? 0.0 : static_cast<double>(128 * b - 1);
      const double w = m.fwhm(x) / 2.355 * 1.5;
      if (analysis::kernel_width_valid(w)) narrowest = std::min(narrowest, w);
    }
  }
  if (!(narrowest < analysis::min_kernel_width)) return;
  const analysis::PassKernel k = analysis::pass_kernel(narrowest);
  char text[200];
  (void)std::snprintf(
      text, sizeof text,
      "kernel width %.4g: its taps sum to %.3g, not zero, so a flat continuum alone "
      "drives the response negative (the layer's own search never uses a kernel below "
      "%.2g channels)",
      narrowest, k.tap_sum, analysis::min_kernel_width);
  a.warnings.emplace_back(text);
}

// The exact calls: the library's own peaks, with what follows from its arrays.
Analysis library_search(const SpectrumView& s, const SearchOptions& options) {
  Analysis a;
  a.sigma = options.sigma;
  set_times(a, s);
  LibraryOutput out;
  if (options.kernel_width) {
    a.width = {WidthSource::kernel_width, {*options.kernel_width, 0.0, 0.0}, 0};
    out = analysis::call_fixed(s.counts, s.length, *options.kernel_width, options.sigma);
  } else {
    const Resolution& m = *options.library_resolution;
    a.width = {WidthSource::library_resolution, m, 0};
    const int count = static_cast<int>(s.length);
    const int span = options.block_span.value_or(count);
    const double model[3] = {m.k0, m.k1, m.k2};
    out = analysis::call_calibrated(s.counts, s.length, model, options.sigma, span);
    const long long blocks = span >= 128 ? span / 128 : 1;
    const long long covered = 128 * blocks - 1;
    if (covered < count) {
      a.unsearched.push_back(
          {s.first_channel + static_cast<int>(covered), s.first_channel + count - 1});
    }
  }
  a.response_sd.resize(s.length);
  for (std::size_t i = 0; i < s.length; ++i) {
    a.response_sd[i] = ratio_or_zero(out.filtered[i], sd_from(out.threshold[i], options.sigma));
  }
  warn_of_narrow_kernels(a, options, s.length);
  for (std::size_t n = 0; n < out.channels.size(); ++n) {
    const int ch = out.channels[n];
    const double position = out.positions[n] + s.first_channel;
    const auto i = static_cast<std::size_t>(ch);
    const double peak_fwhm = options.kernel_width
                                 ? *options.kernel_width
                                 : options.library_resolution->fwhm(static_cast<double>(ch));
    a.peaks.push_back(make_peak(s, ch + s.first_channel, position, a.response_sd[i], peak_fwhm,
                                not_a_number, not_a_number, Flag::none));
  }
  a.filtered = std::move(out.filtered);
  a.threshold = std::move(out.threshold);
  return a;
}

Analysis layer_search(const SpectrumView& s, const SearchOptions& options);

// Arguments already checked.
Analysis search(const SpectrumView& spectrum, const SearchOptions& options) {
  if (options.kernel_width || options.library_resolution) return library_search(spectrum, options);
  return layer_search(spectrum, options);
}

}  // namespace

Analysis find_peaks(const SpectrumView& spectrum, const SearchOptions& options) {
  check_options(options);
  check_counts(spectrum.counts, spectrum.length);
  return search(spectrum, options);
}

Analysis find_peaks(const Spectrum& spectrum, const SearchOptions& options) {
  return find_peaks(view(spectrum), options);
}

Analysis find_peaks(const double* counts, std::size_t length, const SearchOptions& options) {
  SpectrumView v;
  v.counts = counts;
  v.length = length;
  return find_peaks(v, options);
}

void check_batch(const std::vector<SpectrumView>& spectra, const SearchOptions& options) {
  check_options(options);
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    try {
      check_counts(spectra[i].counts, spectra[i].length);
    } catch (const ArgumentError& e) {
      throw ArgumentError("spectra[" + std::to_string(i) + "]", e.what());
    }
  }
}

std::vector<Analysis> find_peaks_many(const std::vector<SpectrumView>& spectra,
                                      const SearchOptions& options, unsigned threads) {
  check_batch(spectra, options);
  std::vector<Analysis> results(spectra.size());
  for_each_index(spectra.size(), threads,
                 [&](std::size_t i) { results[i] = search(spectra[i], options); });
  return results;
}

namespace {

constexpr int extension_limit = 1024;      // channels past each end, at most
constexpr double edge_significance = 5.0;  // standard deviations, near the ends
constexpr double prominence = 2.0;         // standard deviations between two minima
constexpr double satellite_near = 1.2;     // FWHM: closer is the same peak
constexpr double satellite_reach = 3.5;  // FWHM: a resolved peak lies this close to a detected one

// Combines the two passes. A detected peak that the resolving pass shows as
// two or more minima within its reach is those minima; a resolving minimum
// near a detected peak but clearly apart from every one is a peak of its own
// (a small peak that the wide kernel merged into its neighbour's flank).
template <class Width>
std::vector<analysis::Located> resolve_peaks(const std::vector<analysis::Located>& detected,
                                             const std::vector<analysis::Minimum>& minima,
                                             const analysis::Pass& resolve, Width width_at) {
  using analysis::Located;
  std::vector<Located> out;
  std::vector<int> owner(minima.size(), -1);  // the detected peak a minimum belongs to
  std::vector<bool> satellite(minima.size(), false);
  for (std::size_t m = 0; m < minima.size(); ++m) {
    const double f = width_at(resolve, minima[m]);
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t d = 0; d < detected.size(); ++d) {
      const double distance = std::fabs(detected[d].position - minima[m].position);
      if (distance < nearest) {
        nearest = distance;
        if (distance < satellite_near * f) owner[m] = static_cast<int>(d);
      }
    }
    satellite[m] = owner[m] < 0 && nearest <= satellite_reach * f;
  }
  for (std::size_t d = 0; d < detected.size(); ++d) {
    std::vector<std::size_t> parts;
    for (std::size_t m = 0; m < minima.size(); ++m) {
      if (owner[m] == static_cast<int>(d)) parts.push_back(m);
    }
    if (parts.size() < 2) {
      out.push_back(detected[d]);
      continue;
    }
    for (std::size_t m : parts) {
      out.push_back({minima[m].channel, minima[m].position, minima[m].significance,
                     width_at(resolve, minima[m]), &resolve});
    }
  }
  for (std::size_t m = 0; m < minima.size(); ++m) {
    if (satellite[m]) {
      out.push_back({minima[m].channel, minima[m].position, minima[m].significance,
                     width_at(resolve, minima[m]), &resolve});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Located& x, const Located& y) { return x.channel < y.channel; });
  // Two parts of neighbouring detected peaks can be one minimum.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Located& x, const Located& y) {
                          return x.pass == y.pass && x.channel == y.channel;
                        }),
            out.end());
  return out;
}

// The search's working arrays, which each thread keeps (kept_workspace.h).
struct Workspace {
  analysis::Extended extended;
  analysis::Pass detect;
  analysis::Pass resolve;
};

int fit_channels(double fwhm) { return static_cast<int>(std::min(200.0, 3.0 * fwhm)) + 8; }

Analysis layer_search(const SpectrumView& s, const SearchOptions& options) {
  using namespace analysis;
  Analysis a;
  a.sigma = options.sigma;
  set_times(a, s);
  const int n = static_cast<int>(s.length);
  // The continuation past both ends must fit the library's int count too.
  if (s.length > static_cast<std::size_t>(INT_MAX - 2 * extension_limit)) {
    throw ArgumentError("counts", "has more than " + std::to_string(INT_MAX - 2 * extension_limit) +
                                      " channels, too many for the layer's search");
  }
  const WidthPlan plan = plan_width(s, options);
  a.width = plan.choice;
  if (!plan.note.empty()) a.warnings.push_back(plan.note);
  std::vector<ChannelRange> unsearched;
  const std::vector<Segment> segments = plan_segments(plan, n, unsearched);
  for (const ChannelRange& r : unsearched) {
    a.unsearched.push_back({r.first + s.first_channel, r.last + s.first_channel});
  }
  if (n == 0) return a;

  int margin = 0;
  bool resolving = false;
  for (const Segment& seg : segments) {
    margin = std::max(margin, kernel_half_width(detection.width(seg.fwhm)) + 2);
    resolving = resolving || resolving_rule.width(seg.fwhm) < detection.width(seg.fwhm);
  }
  const KeptWorkspace<Workspace> thread_arrays(s.length);
  Workspace& workspace = thread_arrays.get();
  Extended& e = workspace.extended;
  extend(s.counts, n, margin, fit_channels(segments.front().fwhm),
         fit_channels(segments.back().fwhm), e);
  Pass& detect = workspace.detect;
  Pass& resolve = workspace.resolve;
  run_pass(e, segments, detection, options.sigma, detect);
  if (resolving) run_pass(e, segments, resolving_rule, options.sigma, resolve);

  // The peaks' own width at their position; the segment's kernel may have
  // been chosen a few dozen channels away.
  auto width_at = [&](const Pass& pass, const Minimum& m) {
    const double f = plan.fwhm_at(m.position);
    return std::isfinite(f) && f > 0.0 ? f : pass.fwhm_at(m.channel);
  };
  std::vector<Located> found;
  for (const Minimum& m : significant_minima(detect, prominence)) {
    found.push_back({m.channel, m.position, m.significance, width_at(detect, m), &detect});
  }
  if (resolving)
    found = resolve_peaks(found, significant_minima(resolve, prominence), resolve, width_at);
  estimate_areas(found);

  std::vector<double> positions;
  positions.reserve(found.size());
  for (const Located& l : found) positions.push_back(l.position);
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Located& l = found[k];
    Flag flag = Flag::none;
    // Within one FWHM of an end a peak is cut off. Further in, while the
    // detection kernel still reaches past the end, the response rests partly
    // on the continuation there, a guess: only a strong candidate counts.
    const double edge = std::max(1.0, l.fwhm);
    const double reach = kernel_half_width(kernel_width_for(l.fwhm));
    const double from_end = std::min(l.position, (n - 1) - l.position);
    if (!(from_end >= edge) || (from_end < reach && !(l.significance < -edge_significance))) {
      flag = Flag::edge;
    } else {
      std::vector<double> others = positions;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
      if (looks_like_step(e, l.position, l.fwhm, others)) flag = Flag::step;
    }
    if (flag != Flag::none) ++a.flagged[static_cast<int>(flag)];
    if (flag != Flag::none && !options.include_flagged) continue;
    const double position = l.position + s.first_channel;
    a.peaks.push_back(make_peak(s, l.channel + s.first_channel, position, l.significance, l.fwhm,
                                l.area, l.area_sd, flag));
  }

  const auto from = detect.filtered.begin() + static_cast<std::ptrdiff_t>(detect.at(0));
  a.filtered.assign(from, from + n);
  const auto threshold_from = detect.threshold.begin() + static_cast<std::ptrdiff_t>(detect.at(0));
  a.threshold.assign(threshold_from, threshold_from + n);
  a.response_sd.resize(s.length);
  significance_into(detect, a.response_sd.data());
  return a;
}

}  // namespace

}  // namespace morvelt
