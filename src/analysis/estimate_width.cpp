// The peaks' width measured on the spectrum itself, for searches given none.
//
// Searches at a ladder of trial widths find the strong peaks whatever their
// width; each strong, isolated one is measured on the counts (the log-parabola
// through its top and two points about one sigma out, above a straight
// baseline), and the measurements make a constant width or, when they cover
// the spectrum, a straight-line model.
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

constexpr double strong = 12.0;                   // standard deviations of the response
constexpr double scintillator_resolution = 0.02;  // FWHM per channel number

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

// FWHM of the peak at `channel` measured with trial width `trial`; 0 when
// it cannot be measured there. Everything it reads lies inside the spectrum.
double measure(const double* counts, int n, int channel, double trial) {
  const int reach = static_cast<int>(std::ceil(3.5 * trial)) + 2;
  if (channel - reach < 0 || channel + reach >= n) return 0.0;
  // The top: the largest count within half a trial width.
  int top = channel;
  const int look = std::max(1, static_cast<int>(0.5 * trial));
  for (int k = channel - look; k <= channel + look; ++k) {
    if (counts[k] > counts[top]) top = k;
  }
  const int near = static_cast<int>(std::round(2.0 * trial));
  const int far = static_cast<int>(std::round(3.0 * trial)) + 1;
  if (top - far < 0 || top + far >= n) return 0.0;
  const double left = mean(counts, top - far, top - near);
  const double right = mean(counts, top + near, top + far);
  const int step = std::max(1, static_cast<int>(std::lround(trial / fwhm_per_sigma)));
  auto net = [&](int k) {
    const double t = static_cast<double>(k - top) / static_cast<double>(far + near);
    return counts[k] - (0.5 * (left + right) + t * (right - left));
  };
  const double y0 = net(top);
  const double ym = net(top - step);
  const double yp = net(top + step);
  if (!(y0 > 0.0 && ym > 0.0 && yp > 0.0)) return 0.0;
  const double curvature = 2.0 * std::log(y0) - std::log(ym) - std::log(yp);
  if (!(curvature > 0.0)) return 0.0;
  // Counts are the Gaussian integrated over a channel: 1/12 more variance.
  const double variance = static_cast<double>(step * step) / curvature - 1.0 / 12.0;
  if (!(variance > 0.0)) return 0.0;
  return fwhm_per_sigma * std::sqrt(variance);
}

// Each thread keeps the trials' arrays from call to call, as the search
// does its own: fresh pages for every spectrum cost more than the trials.
struct Workspace {
  std::vector<double> binned;
  Extended extended;
  PassWindow window;
  Pass pass;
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

}  // namespace

bool estimate_width(const SpectrumView& s, double sigma, WidthChoice& choice) {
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
  found.clear();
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
      if (m.significance > -strong) continue;
      const double position = (m.position + 0.5) * bin - 0.5;
      const int channel = std::min(n - 1, static_cast<int>(std::lround(position)));
      const double f = measure(s.counts, n, channel, trial);
      // A trial far from the peak's own width measures it badly.
      if (f > 0.0 && f > 0.6 * trial && f < 1.7 * trial) found.push_back({position, f, trial});
    }
  }
  if (found.empty()) return false;
  // One measurement per peak: the one whose trial was closest to it.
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
  // Isolated: no other strong peak within three widths.
  std::vector<Measured> isolated;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const double reach = 3.0 * peaks[k].fwhm;
    const bool left_clear = k == 0 || peaks[k].position - peaks[k - 1].position > reach;
    const bool right_clear =
        k + 1 == peaks.size() || peaks[k + 1].position - peaks[k].position > reach;
    if (left_clear && right_clear) isolated.push_back(peaks[k]);
  }
  if (isolated.empty()) return false;
  std::vector<double> widths;
  std::vector<double> relative;
  widths.reserve(isolated.size());
  relative.reserve(isolated.size());
  for (const Measured& m : isolated) {
    widths.push_back(m.fwhm);
    relative.push_back(m.fwhm / std::max(m.position, 1.0));
  }
  const double typical = median(widths);
  choice = WidthChoice{};
  choice.source = WidthSource::estimated;
  const int n_channels = n;
  if (median(relative) > scintillator_resolution) {
    // Scintillators: FWHM/E of several per cent, widths growing as the
    // square root of the energy (channel 0 taken as zero energy).
    std::vector<double> per_root;
    per_root.reserve(isolated.size());
    for (const Measured& m : isolated) per_root.push_back(m.fwhm / std::sqrt(m.position));
    const double k1 = median(per_root);
    double sxy = 0.0;
    double sxx = 0.0;
    int used = 0;
    for (const Measured& m : isolated) {
      const double predicted = k1 * std::sqrt(m.position);
      if (m.fwhm < 0.6 * predicted || m.fwhm > 1.6 * predicted) continue;
      sxy += std::sqrt(m.position) * m.fwhm;
      sxx += m.position;
      ++used;
    }
    choice.peaks_used = used;
    choice.fwhm = {0.0, sxx > 0.0 ? sxy / sxx : k1, 0.0};
    return true;
  }
  // Semiconductors: nearly one width, rising slowly. Measurements far from
  // the others are blends or artefacts.
  std::vector<Measured> kept;
  for (const Measured& m : isolated) {
    if (m.fwhm > 0.5 * typical && m.fwhm < 2.0 * typical) kept.push_back(m);
  }
  choice.peaks_used = static_cast<int>(kept.size());
  choice.fwhm = {typical, 0.0, 0.0};
  const double spread = kept.empty() ? 0.0 : kept.back().position - kept.front().position;
  if (kept.size() >= 5 && spread > 0.3 * n_channels) {
    // FWHM = k0 + k2 x, least squares.
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    for (const Measured& m : kept) {
      sx += m.position;
      sy += m.fwhm;
      sxx += m.position * m.position;
      sxy += m.position * m.fwhm;
    }
    const double count = static_cast<double>(kept.size());
    const double det = count * sxx - sx * sx;
    if (det > 0.0) {
      const double k2 = (count * sxy - sx * sy) / det;
      const double k0 = (sy - k2 * sx) / count;
      const double lowest = std::min(k0, k0 + k2 * (n_channels - 1));
      if (lowest > 0.5 * typical) choice.fwhm = {k0, 0.0, k2};
    }
  }
  return true;
}

}  // namespace morvelt::analysis
