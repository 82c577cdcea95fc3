// The peaks' width measured on the spectrum itself, for searches given none.
//
// Searches at a ladder of trial widths find the strong peaks whatever their
// width; each strong, isolated one is measured on the counts (the log-parabola
// through its top and two points about one sigma out, above a straight
// baseline, or an exponential one where that measures too few), and the
// measurements make a constant width or, when they cover
// the spectrum, a straight-line model. With no strong peak, the weak ones
// are measured the same way where enough of them are isolated.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "analysis/extension.h"
#include "analysis/gaussian.h"
#include "analysis/kept_workspace.h"
#include "analysis/search_pass.h"
#include "analysis/stretch_scan.h"
#include "analysis/width_plan.h"

namespace morvelt::analysis {

namespace {

constexpr double strong = 12.0;  // standard deviations of the response
// With no strong line, the weak ones: lines of this significance, and at
// least weak_peaks_needed of them isolated (fewer are as likely noise).
constexpr double weak_significance = 5.0;
constexpr int weak_peaks_needed = 3;

struct Measured {
  double position;
  double fwhm;
  double trial;
};

double mean(const double* counts, int first, int last) {
  double sum = 0.0;
  for (int k = first; k <= last; ++k) sum += counts[k];
  return sum / static_cast<double>(last - first + 1);
}

// FWHM of the peak at about `centre` measured with trial width `trial`; 0
// when it cannot be measured there; `centre` moves to the log-parabola's
// vertex. Everything it reads lies inside the spectrum. The three points
// are means over `span` channels, not single channels: on a wide peak of
// few counts per channel one channel's noise is a large part of the
// curvature (and the largest count near the top, taken for the top, makes
// every peak look narrower).
double measure(const double* counts, int n, double& centre, double trial,
               bool exponential_baseline) {
  const int top = static_cast<int>(std::lround(centre));
  const int near = static_cast<int>(std::round(2.0 * trial));
  const int far = static_cast<int>(std::round(3.0 * trial)) + 1;
  if (top - far < 0 || top + far >= n) return 0.0;
  const double left = mean(counts, top - far, top - near);
  const double right = mean(counts, top + near, top + far);
  const int step = std::max(1, static_cast<int>(std::lround(trial / fwhm_per_sigma)));
  const int half_span = step / 4;
  const int span = 2 * half_span + 1;
  // The baseline between the two sides' means: straight, or exponential
  // where asked and both are positive.
  const bool exponential = exponential_baseline && left > 0.0 && right > 0.0;
  const double middle = exponential ? std::sqrt(left * right) : 0.5 * (left + right);
  const double rate = exponential ? std::log(right / left) : 0.0;
  auto net = [&](int k) {
    double sum = 0.0;
    for (int j = k - half_span; j <= k + half_span; ++j) {
      const double t = static_cast<double>(j - top) / static_cast<double>(far + near);
      sum += counts[j] - (exponential ? middle * std::exp(t * rate) : middle + t * (right - left));
    }
    return sum / span;
  };
  const double y0 = net(top);
  const double ym = net(top - step);
  const double yp = net(top + step);
  if (!(y0 > 0.0 && ym > 0.0 && yp > 0.0)) return 0.0;
  const double curvature = 2.0 * std::log(y0) - std::log(ym) - std::log(yp);
  if (!(curvature > 0.0)) return 0.0;
  // Counts are the Gaussian integrated over a channel and the points means
  // over `span` channels: each adds its variance.
  const double variance = static_cast<double>(step * step) / curvature -
                          static_cast<double>(span * span) / 12.0 - 1.0 / 12.0;
  if (!(variance > 0.0)) return 0.0;
  const double offset = 0.5 * step * (std::log(yp) - std::log(ym)) / curvature;
  if (std::fabs(offset) < step) centre = top + offset;
  return fwhm_per_sigma * std::sqrt(variance);
}

// Each thread keeps the trials' arrays from call to call, as the search
// does its own: fresh pages for every spectrum cost more than the trials.
struct Workspace {
  std::vector<double> binned;
  Extended extended;
  PassWindow window;
  Pass pass;
  std::vector<Measured> seen;  // the strong lines' positions and trials
  std::vector<Measured> found;
};

// out[j] = counts[j * bin] + ... + counts[j * bin + bin - 1], added in that
// order. Eight sums at a time, each its own chain of additions: one sum
// alone waits on every addition before the next.
void sum_bins(const double* counts, int bin, int length, double* out) {
  constexpr int lanes = 8;
  int j = 0;
  for (; j + lanes <= length; j += lanes) {
    const double* from = counts + static_cast<std::ptrdiff_t>(j) * bin;
    double sum[lanes] = {};
    for (int k = 0; k < bin; ++k) {
      for (int l = 0; l < lanes; ++l) sum[l] += from[l * bin + k];
    }
    for (int l = 0; l < lanes; ++l) out[j + l] = sum[l];
  }
  for (; j < length; ++j) {
    const double* from = counts + static_cast<std::ptrdiff_t>(j) * bin;
    double sum = 0.0;
    for (int k = 0; k < bin; ++k) sum += from[k];
    out[j] = sum;
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// FWHM^2 = a + b x: the law of every common detector's resolution in
// channels, a constant for semiconductors at low energy, b x for
// scintillators (FWHM growing as the square root of the energy).
struct Law {
  double a;
  double b;
  int used;
};

double law_fwhm(const Law& law, double x) { return std::sqrt(law.a + law.b * x); }

// A width this many times the square root of the channel number or more is
// a scintillator's (NaI, LaBr3, CZT at any usual gain: 0.5 to 3), less a
// semiconductor's (HPGe: 0.05 to 0.2, Si). It gives the law's shape where
// the peaks cannot: one peak, or several close together.
constexpr double scintillator_root_width = 0.35;
// Peaks this far apart, as a fraction of the spectrum, can show the slope.
constexpr double slope_spread = 0.2;
// A peak this far from the law fitted to the others is a blend or a misfit.
constexpr double law_outlier = 0.25;

// The law through one peak, or several too close together to show a slope:
// the shape of the detector kind their widths say.
Law law_of_kind(const std::vector<Measured>& peaks) {
  std::vector<double> root;
  std::vector<double> squared;
  std::vector<double> per_channel;
  for (const Measured& m : peaks) {
    const double x = std::max(m.position, 1.0);
    root.push_back(m.fwhm / std::sqrt(x));
    squared.push_back(m.fwhm * m.fwhm);
    per_channel.push_back(m.fwhm * m.fwhm / x);
  }
  const int used = static_cast<int>(peaks.size());
  if (median(root) >= scintillator_root_width) return {0.0, median(per_channel), used};
  // A semiconductor's FWHM^2 is the electronics' noise, one constant, and
  // the charge statistics', growing with the energy, about equal in the
  // middle of a spectrum (HPGe: 1 and 1.6 keV^2 at 662 keV). Half each at
  // the peaks is less wrong anywhere below them than one constant, and far
  // above them than a square root.
  return {0.5 * median(squared), 0.5 * median(per_channel), used};
}

// Least squares in FWHM^2 with the same relative weight for every peak.
// False when the law gives no width somewhere in [0, length).
bool least_squares(const std::vector<Measured>& peaks, Law& law) {
  double s1 = 0.0;
  double sx = 0.0;
  double sxx = 0.0;
  double sy = 0.0;
  double sxy = 0.0;
  for (const Measured& m : peaks) {
    const double f2 = m.fwhm * m.fwhm;
    const double w = 1.0 / (f2 * f2);
    s1 += w;
    sx += w * m.position;
    sxx += w * m.position * m.position;
    sy += w * f2;
    sxy += w * m.position * f2;
  }
  const double det = s1 * sxx - sx * sx;
  if (!(det > 0.0)) return false;
  double b = (s1 * sxy - sx * sy) / det;
  double a = (sy - b * sx) / s1;
  if (a < 0.0) {
    // Through zero: the scintillator's law.
    a = 0.0;
    b = sxy / sxx;
  }
  if (b < 0.0) {
    // Widths do not fall with the energy: one width.
    b = 0.0;
    a = sy / s1;
  }
  if (!(a + b > 0.0)) return false;
  law = {a, b, static_cast<int>(peaks.size())};
  return true;
}

Law fit_law(std::vector<Measured> peaks, int length) {
  while (true) {
    const double lowest = peaks.front().position;
    const double highest = peaks.back().position;
    Law law{};
    if (peaks.size() < 2 || highest - lowest < slope_spread * length ||
        !least_squares(peaks, law)) {
      law = law_of_kind(peaks);
    }
    if (peaks.size() <= 2) return law;
    std::size_t worst = 0;
    double worst_off = 0.0;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      const double off = std::fabs(std::log(peaks[k].fwhm / law_fwhm(law, peaks[k].position)));
      if (off > worst_off) {
        worst_off = off;
        worst = k;
      }
    }
    if (!(worst_off > std::log1p(law_outlier))) return law;
    peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(worst));
  }
}

// The law in the library's form k0 + k1 sqrt(x) + k2 x, for what reads the
// width in that form: exact for a constant or a square root, else the least
// squares over the spectrum.
Resolution library_form(const Law& law, int length) {
  if (law.b == 0.0) return {std::sqrt(law.a), 0.0, 0.0};
  if (law.a == 0.0) return {0.0, std::sqrt(law.b), 0.0};
  double normal[3][4] = {};
  constexpr int samples = 64;
  for (int s = 0; s <= samples; ++s) {
    const double x = static_cast<double>(length - 1) * s / samples;
    const double v[3] = {1.0, std::sqrt(x), x};
    const double y = law_fwhm(law, x);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) normal[i][j] += v[i] * v[j];
      normal[i][3] += v[i] * y;
    }
  }
  // Gauss-Jordan on the 3 x 3 normal equations (positive definite).
  for (int i = 0; i < 3; ++i) {
    const double pivot = normal[i][i];
    if (!(pivot > 0.0)) return {law_fwhm(law, 0.5 * (length - 1)), 0.0, 0.0};
    for (int j = i; j < 4; ++j) normal[i][j] /= pivot;
    for (int r = 0; r < 3; ++r) {
      if (r == i) continue;
      const double f = normal[r][i];
      for (int j = i; j < 4; ++j) normal[r][j] -= f * normal[i][j];
    }
  }
  return {normal[0][3], normal[1][3], normal[2][3]};
}
// The lines of `seen`, each measured from its trial (`found`: those whose
// trial was near the width measured).
void measure_seen(const double* counts, int n, const std::vector<Measured>& seen, bool exponential,
                  std::vector<Measured>& found) {
  found.clear();
  for (const Measured& m : seen) {
    const int channel = std::min(n - 1, static_cast<int>(std::lround(m.position)));
    double centre = channel;
    double f = measure(counts, n, centre, m.trial, exponential);
    // The baseline and the points read are placed by the trial: measured
    // again with the width found, they sit where the peak's own width
    // puts them (a trial half the width puts the baseline in the wings).
    for (int again = 0; again < 2 && f > 0.0; ++again) {
      const double better = measure(counts, n, centre, f, exponential);
      if (!(better > 0.0)) break;
      f = better;
    }
    // A trial far from the peak's own width measures it badly.
    if (f > 0.0 && f > 0.6 * m.trial && f < 1.7 * m.trial) {
      found.push_back({m.position, f, m.trial});
    }
  }
}

// One measurement per peak (the one whose trial was closest to it), sorted
// by position, of those with no other strong peak within three widths.
std::vector<Measured> isolated_peaks(std::vector<Measured>& found) {
  std::sort(found.begin(), found.end(),
            [](const Measured& a, const Measured& b) { return a.position < b.position; });
  std::vector<Measured> peaks;
  for (const Measured& m : found) {
    if (!peaks.empty() && std::fabs(m.position - peaks.back().position) < 0.5 * m.fwhm) {
      Measured& p = peaks.back();
      if (std::fabs(std::log(m.fwhm / m.trial)) < std::fabs(std::log(p.fwhm / p.trial))) p = m;
    } else {
      peaks.push_back(m);
    }
  }
  std::vector<Measured> isolated;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const double reach = 3.0 * peaks[k].fwhm;
    const bool left_clear = k == 0 || peaks[k].position - peaks[k - 1].position > reach;
    const bool right_clear =
        k + 1 == peaks.size() || peaks[k + 1].position - peaks[k].position > reach;
    if (left_clear && right_clear) isolated.push_back(peaks[k]);
  }
  return isolated;
}

bool estimate_width_from(const SpectrumView& s, double sigma, double least, int needed,
                         WidthChoice& choice);

}  // namespace

bool estimate_width(const SpectrumView& s, double sigma, WidthChoice& choice) {
  bool weak = false;
  return estimate_width(s, sigma, choice, weak);
}

bool estimate_width(const SpectrumView& s, double sigma, WidthChoice& choice, bool& weak) {
  weak = false;
  if (estimate_width_from(s, sigma, strong, 1, choice)) return true;
  // No strong line: the weak ones, where several agree on their kind's law.
  weak = estimate_width_from(s, sigma, weak_significance, weak_peaks_needed, choice);
  return weak;
}

namespace {

bool estimate_width_from(const SpectrumView& s, double sigma, double least, int needed,
                         WidthChoice& choice) {
  const int n = static_cast<int>(s.length);
  if (n < 16) return false;
  static constexpr double trials[] = {1.5, 3.0, 6.0, 12.0, 24.0, 48.0, 96.0};
  // A kernel a little wider than the trial finds peaks a little narrower
  // and wider too; the ladder's steps are factors of two.
  constexpr KernelRule trial_rule{1.5, min_kernel_width};
  // Wide trials search the counts summed over `bin` channels with a trial
  // of 3 binned channels: the same peaks at a fraction of the filter's cost.
  // They are measured on the counts as they are.
  const KeptWorkspace<Workspace> thread_arrays(s.length);
  Workspace& workspace = thread_arrays.get();
  std::vector<double>& binned = workspace.binned;
  Extended& e = workspace.extended;
  Pass& pass = workspace.pass;
  std::vector<Measured>& found = workspace.found;
  workspace.seen.clear();
  for (double trial : trials) {
    if (12.0 * trial > n) break;
    const int bin = trial >= 6.0 ? static_cast<int>(trial / 3.0) : 1;
    const double binned_trial = trial / bin;
    const int length = n / bin;
    const double* searched = s.counts;
    if (bin > 1) {
      binned.resize(static_cast<std::size_t>(length));
      sum_bins(s.counts, bin, length, binned.data());
      searched = binned.data();
    }
    const int u = kernel_half_width(trial_rule.width(binned_trial));
    const int fit = static_cast<int>(3 * binned_trial) + 8;
    extend(searched, length, u + 2, fit, fit, e);
    const std::vector<Segment> one{{0, length, binned_trial}};
    for (const Minimum& m : minima_in_stretches(e, one, trial_rule, sigma, 2.0, stretch_channels,
                                                workspace.window, pass)) {
      if (m.significance > -least) continue;
      workspace.seen.push_back({(m.position + 0.5) * bin - 0.5, 0.0, trial});
    }
  }
  // A straight baseline first; where it measures too few isolated lines,
  // an exponential one. A scintillator's continuum falls by e every few
  // hundred channels, and 2-3 FWHM out from a wide line the straight chord
  // stands above it by a good part of the line's height: the top loses more
  // than the flanks, and the line reads narrow, too wide once measured again
  // with the baseline moved out, or not at all (the search then falls back
  // to a width a tenth of the line's). Where lines crowd, the sides hold
  // neighbours, and the straight chord reads them better.
  std::vector<Measured> isolated;
  for (const bool exponential : {false, true}) {
    measure_seen(s.counts, n, workspace.seen, exponential, found);
    isolated = isolated_peaks(found);
    if (static_cast<int>(isolated.size()) >= needed) break;
  }
  if (static_cast<int>(isolated.size()) < needed) return false;
  choice = WidthChoice{};
  choice.source = WidthSource::estimated;
  const Law law = fit_law(isolated, n);
  choice.peaks_used = law.used;
  choice.fwhm_squared_terms = 2;
  choice.fwhm_squared[0] = law.a;
  choice.fwhm_squared[1] = law.b;
  choice.fwhm = library_form(law, n);
  return true;
}

}  // namespace

}  // namespace morvelt::analysis
