// The measure stage: net peak areas from the response. The response of a
// unit-area peak of the same width and position, read at the same channel,
// scales it; peaks close enough for their responses to overlap are solved
// together.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/gaussian.h"
#include "analysis/position_window.h"
#include "analysis/stages.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

// Solves m x = b in place by Gaussian elimination with partial pivoting and
// also returns the inverse (for the deviations); false when singular.
bool solve(std::vector<std::vector<double>> m, std::vector<std::vector<double>>& inverse) {
  const std::size_t n = m.size();
  inverse.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    if (!(std::fabs(m[pivot][c]) > 0.0)) return false;
    std::swap(m[c], m[pivot]);
    std::swap(inverse[c], inverse[pivot]);
    const double p = m[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      m[c][k] /= p;
      inverse[c][k] /= p;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      if (f == 0.0) continue;
      for (std::size_t k = 0; k < n; ++k) {
        m[r][k] -= f * m[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
    }
  }
  return true;
}

// The expected counts of a unit-area peak of this FWHM centred at
// `position`, channel by channel over the few widths where they are not
// negligible; each channel's integral is half the difference of erf at its
// edges (kept as the difference). Computed once per peak: every cluster
// that holds the peak reads it.
struct PeakShape {
  int first = 0;
  std::vector<double> edge_differences;

  PeakShape(double fwhm, double position) {
    if (!std::isfinite(position) || !(fwhm > 0.0 && fwhm < 1e6)) return;  // no response at all
    const double s = fwhm / fwhm_per_sigma * std::sqrt(2.0);
    const int reach = static_cast<int>(std::ceil(shape_reach_fwhm * fwhm)) + 1;
    const int centre = static_cast<int>(std::lround(position));
    first = centre - reach;
    edge_differences.resize(2 * static_cast<std::size_t>(reach) + 1);
    double lower = std::erf((first - 0.5 - position) / s);
    for (std::size_t i = 0; i < edge_differences.size(); ++i) {
      const double upper = std::erf((first + static_cast<int>(i) + 0.5 - position) / s);
      edge_differences[i] = upper - lower;
      lower = upper;
    }
  }
  int last() const { return first + static_cast<int>(edge_differences.size()) - 1; }
};

// The response at channel `at` of that peak: the kernel's taps over its
// channel integrals.
double unit_response(const PassKernel& kernel, const PeakShape& shape, int at) {
  const int first = std::max(at - kernel.half, shape.first);
  const int last = std::min(at + kernel.half, shape.last());
  double response = 0.0;
  for (int k = first; k <= last; ++k) {
    response +=
        kernel.taps[static_cast<std::size_t>(k - at) + static_cast<std::size_t>(kernel.half)] *
        0.5 * shape.edge_differences[static_cast<std::size_t>(k - shape.first)];
  }
  return response;
}

// The net area of `target` and its s.d., from the candidates `near`
// (ascending; all of them in the plain statement) whose counts reach its
// kernel, the first max_cluster - 1 of them solved together with it.
void estimate_area(const std::vector<Candidate>& peaks, const std::vector<PeakShape>& shapes,
                   Candidate& target, const std::vector<std::size_t>& near) {
  const Pass& pass = *target.pass;
  // The pass's values at each candidate's channel, kept with the candidate.
  const int slot = pass.slot;
  const PassKernel* kernel = pass.kernel_at(target.channel);
  if (kernel == nullptr) return;
  const int u = kernel->half;
  // The peaks whose counts reach the target's kernel, the target first.
  std::vector<std::size_t> cluster{static_cast<std::size_t>(&target - peaks.data())};
  for (std::size_t o : near) {
    const Candidate& other = peaks[o];
    if (&other == &target || cluster.size() == static_cast<std::size_t>(max_cluster)) continue;
    const double reach = u + cluster_reach_fwhm * other.fwhm;
    if (std::fabs(other.position - target.position) < reach && std::isfinite(other.pass_r[slot])) {
      cluster.push_back(o);
    }
  }
  const std::size_t n = cluster.size();
  std::vector<std::vector<double>> m(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const int at = peaks[cluster[i]].channel;
    for (std::size_t j = 0; j < n; ++j) {
      const PassKernel* k = pass.kernel_at(at);
      m[i][j] = k != nullptr ? unit_response(*k, shapes[cluster[j]], at)
                             : std::numeric_limits<double>::quiet_NaN();
    }
  }
  std::vector<std::vector<double>> inverse;
  if (!std::isfinite(target.position) || !solve(m, inverse)) {
    target.area = std::numeric_limits<double>::quiet_NaN();
    target.area_sd = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double area = 0.0;
  double variance = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const Candidate& member = peaks[cluster[j]];
    const double sd = member.pass_sd[slot];
    area += inverse[0][j] * member.pass_r[slot];
    variance += inverse[0][j] * inverse[0][j] * sd * sd;
  }
  target.area = area;
  target.area_sd = std::sqrt(variance);
}

std::vector<PeakShape> shapes_of(const std::vector<Candidate>& peaks) {
  std::vector<PeakShape> shapes;
  shapes.reserve(peaks.size());
  for (const Candidate& p : peaks) shapes.emplace_back(p.fwhm, p.position);
  return shapes;
}

}  // namespace

void estimate_areas_plain(std::vector<Candidate>& peaks) {
  const std::vector<PeakShape> shapes = shapes_of(peaks);
  std::vector<std::size_t> all(peaks.size());
  for (std::size_t i = 0; i < peaks.size(); ++i) all[i] = i;
  for (Candidate& target : peaks) estimate_area(peaks, shapes, target, all);
}

void estimate_areas(std::vector<Candidate>& peaks) {
  const std::vector<PeakShape> shapes = shapes_of(peaks);
  // A neighbour reaches the target from its kernel's half-width plus a few
  // of its own FWHM: the widest FWHM bounds the window (NaN reaches nothing).
  double widest = -std::numeric_limits<double>::infinity();
  for (const Candidate& p : peaks) {
    if (!std::isnan(p.fwhm)) widest = std::max(widest, p.fwhm);
  }
  const PositionWindow window(peaks.size(), [&](std::size_t i) { return peaks[i].position; });
  std::vector<std::size_t> near;
  for (Candidate& target : peaks) {
    const PassKernel* kernel = target.pass->kernel_at(target.channel);
    if (kernel == nullptr) continue;
    window.within(target.position, kernel->half + cluster_reach_fwhm * widest, near);
    estimate_area(peaks, shapes, target, near);
  }
}

void measure(Search& search) { estimate_areas(search.candidates); }

}  // namespace morvelt::analysis
