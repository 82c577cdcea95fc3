#include "analysis/step_test.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace morvelt::analysis {

namespace {

constexpr double reach = 5.0;       // FWHM either side
constexpr double step_chi2 = 9.0;   // the step term's significance, squared
constexpr double peak_z = 3.0;      // a peak this significant stays a peak
constexpr double step_reach = 4.0;  // FWHM from the candidate to the step
constexpr double shrink = 0.5;      // what is left of the peak term once the step is in
constexpr int max_terms = 10;
constexpr double side_z = 3.0;  // the sides differ by this many standard deviations
constexpr double fwhm_per_sigma = 2.3548200450309493;

struct Fit {
  bool ok = false;
  double chi2 = 0.0;
  double peak = 0.0;           // the candidate's amplitude
  double peak_variance = 0.0;  // its variance
};

// Weighted least squares over rows of `columns` terms; the candidate's
// Gaussian is term 3. Solved through the normal equations with their
// inverse (for the amplitude's variance).
Fit solve(const std::vector<double>& design, const std::vector<double>& y,
          const std::vector<double>& weight, int columns) {
  const std::size_t rows = y.size();
  const auto p = static_cast<std::size_t>(columns);
  double a[max_terms][max_terms] = {}, inverse[max_terms][max_terms] = {}, b[max_terms] = {};
  for (std::size_t r = 0; r < rows; ++r) {
    const double* x = &design[r * p];
    for (std::size_t i = 0; i < p; ++i) {
      b[i] += weight[r] * x[i] * y[r];
      for (std::size_t j = 0; j < p; ++j) a[i][j] += weight[r] * x[i] * x[j];
    }
  }
  for (std::size_t i = 0; i < p; ++i) inverse[i][i] = 1.0;
  for (std::size_t c = 0; c < p; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < p; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return {};
    for (std::size_t k = 0; k < p; ++k) {
      std::swap(a[c][k], a[pivot][k]);
      std::swap(inverse[c][k], inverse[pivot][k]);
    }
    std::swap(b[c], b[pivot]);
    const double d = a[c][c];
    for (std::size_t k = 0; k < p; ++k) {
      a[c][k] /= d;
      inverse[c][k] /= d;
    }
    b[c] /= d;
    for (std::size_t r = 0; r < p; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < p; ++k) {
        a[r][k] -= f * a[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
      b[r] -= f * b[c];
    }
  }
  Fit fit;
  fit.ok = true;
  for (std::size_t r = 0; r < rows; ++r) {
    double model = 0.0;
    for (std::size_t i = 0; i < p; ++i) model += design[r * p + i] * b[i];
    const double residual = y[r] - model;
    fit.chi2 += weight[r] * residual * residual;
  }
  fit.peak = b[3];
  fit.peak_variance = inverse[3][3];
  return fit;
}

// Counts of a unit-area Gaussian in channel k.
double gaussian(double k, double centre, double sigma) {
  const double scale = 1.0 / (sigma * std::sqrt(2.0));
  return 0.5 * (std::erf((k + 0.5 - centre) * scale) - std::erf((k - 0.5 - centre) * scale));
}

// The cheap test first: a step leaves the two sides at different levels,
// which most peaks do not. Sides holding another candidate are not compared.
bool sides_differ(const Extended& e, double position, double fwhm,
                  const std::vector<double>& near) {
  double sum[2] = {0.0, 0.0};
  int count[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const double direction = side == 0 ? -1.0 : 1.0;
    for (double o : near) {
      const double d = (o - position) * direction;
      if (d > 0.0 && d < 5.0 * fwhm) return true;
    }
    const int a = static_cast<int>(std::lround(position + direction * 1.5 * fwhm));
    const int b = static_cast<int>(std::lround(position + direction * 4.0 * fwhm));
    for (int k = std::min(a, b); k <= std::max(a, b); ++k) {
      if (k < 0 || k >= e.length) continue;
      sum[side] += e.at(k);
      ++count[side];
    }
  }
  if (count[0] == 0 || count[1] == 0) return true;
  const double left = sum[0] / count[0], right = sum[1] / count[1];
  const double variance = std::max(sum[0], 1.0) / (static_cast<double>(count[0]) * count[0]) +
                          std::max(sum[1], 1.0) / (static_cast<double>(count[1]) * count[1]);
  return (left - right) * (left - right) > side_z * side_z * variance;
}

}  // namespace

bool looks_like_step(const Extended& e, double position, double fwhm,
                     const std::vector<double>& others) {
  if (!std::isfinite(position) || !(fwhm > 0.0)) return false;
  const double sigma = fwhm / fwhm_per_sigma;
  const int first = std::max(0, static_cast<int>(std::floor(position - reach * fwhm)));
  const int last = std::min(e.length - 1, static_cast<int>(std::ceil(position + reach * fwhm)));
  if (last - first < 8) return false;
  std::vector<double> near;
  for (double o : others) {
    if (std::fabs(o - position) < (reach + 1.0) * fwhm && near.size() + 5 < max_terms) {
      near.push_back(o);
    }
  }
  if (!sides_differ(e, position, fwhm, near)) return false;
  const auto rows = static_cast<std::size_t>(last - first + 1);
  std::vector<double> y(rows), weight(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    y[r] = e.at(first + static_cast<int>(r));
    weight[r] = 1.0 / std::max(y[r], 1.0);
  }
  // Columns: 1, t, t^2 (t scaled to the window), this peak, the others, [step].
  const int base = 4 + static_cast<int>(near.size());
  auto fill = [&](std::vector<double>& design, int columns, double step_at, double step_sigma) {
    design.assign(rows * static_cast<std::size_t>(columns), 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
      const double k = first + static_cast<double>(r);
      const double t = (k - position) / (reach * fwhm);
      double* x = &design[r * static_cast<std::size_t>(columns)];
      x[0] = 1.0;
      x[1] = t;
      x[2] = t * t;
      x[3] = gaussian(k, position, sigma);
      for (std::size_t j = 0; j < near.size(); ++j) x[4 + j] = gaussian(k, near[j], sigma);
      if (columns > base) x[base] = 0.5 * std::erfc((k - step_at) / (step_sigma * std::sqrt(2.0)));
    }
  };
  std::vector<double> design;
  fill(design, base, 0.0, sigma);
  const Fit without = solve(design, y, weight, base);
  if (!without.ok) return false;
  Fit best;
  best.chi2 = std::numeric_limits<double>::infinity();
  // The step may stand a few widths from the candidate: the filter's minimum
  // can sit on the curve that leads up to an edge.
  const int steps = static_cast<int>(std::ceil(step_reach * fwhm / (0.5 * sigma)));
  // Edges are as wide as the peaks; a discriminator cut-off is sharp.
  for (const double step_sigma : {sigma, 0.3}) {
    for (int k = -steps; k <= steps; ++k) {
      fill(design, base + 1, position + 0.5 * k * sigma, step_sigma);
      const Fit f = solve(design, y, weight, base + 1);
      if (f.ok && f.chi2 < best.chi2) best = f;
    }
  }
  if (!best.ok || !(without.chi2 - best.chi2 > step_chi2)) return false;
  // Counts this high make any shape mismatch significant, so the peak term
  // also fails when the step takes most of what it had to explain.
  const bool faint = !(best.peak > peak_z * std::sqrt(std::max(best.peak_variance, 0.0)));
  const bool shrunk = without.peak > 0.0 && best.peak < shrink * without.peak;
  return faint || shrunk;
}

}  // namespace morvelt::analysis
