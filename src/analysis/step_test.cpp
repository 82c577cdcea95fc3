#include "analysis/step_test.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "analysis/gaussian.h"
#include "analysis/step_profile.h"
#include "analysis/step_sums.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

constexpr int max_terms = 10;

struct Fit {
  bool ok = false;
  double chi2 = 0.0;
  double peak = 0.0;           // the candidate's amplitude
  double peak_variance = 0.0;  // its variance
};

// Weighted least squares from the normal equations a x = b (p terms; the
// candidate's Gaussian is term 3) and y'Wy, by Gauss-Jordan elimination
// with the inverse alongside: the step is then tried at each place by
// bordering this solution rather than solving again.
struct BaseFit {
  Fit fit;
  double beta[max_terms] = {};
  double inverse[max_terms][max_terms] = {};
};

BaseFit solve(double a[max_terms][max_terms], const double b[max_terms], double yy, int p) {
  const auto n = static_cast<std::size_t>(p);
  BaseFit out;
  double(&inverse)[max_terms][max_terms] = out.inverse;
  double* const rhs = out.beta;
  for (std::size_t i = 0; i < n; ++i) {
    inverse[i][i] = 1.0;
    rhs[i] = b[i];
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return {};
    for (std::size_t k = 0; k < n; ++k) {
      std::swap(a[c][k], a[pivot][k]);
      std::swap(inverse[c][k], inverse[pivot][k]);
    }
    std::swap(rhs[c], rhs[pivot]);
    const double d = a[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inverse[c][k] /= d;
    }
    rhs[c] /= d;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
      rhs[r] -= f * rhs[c];
    }
  }
  Fit& fit = out.fit;
  fit.ok = true;
  // chi^2 = y'Wy - beta'X'Wy at the least-squares solution.
  fit.chi2 = yy;
  for (std::size_t i = 0; i < n; ++i) fit.chi2 -= rhs[i] * b[i];
  fit.peak = rhs[3];
  fit.peak_variance = inverse[3][3];
  return out;
}

// The fit with one more column s, from the fit without it: c = X'Ws,
// ss = s'Ws, sy = s'Wy. With u = A^-1 c and the Schur complement
// d = ss - c'u (what of s the other columns cannot describe), the step's
// amplitude is g = (sy - c'beta) / d, chi^2 falls by g^2 d, and the
// candidate's amplitude and variance become beta_3 - u_3 g and
// (A^-1)_33 + u_3^2 / d.
Fit with_column(const BaseFit& base, const double c[max_terms], double ss, double sy, int p) {
  const auto n = static_cast<std::size_t>(p);
  double u[max_terms] = {};
  double cu = 0.0;
  double cb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (std::size_t j = 0; j < n; ++j) v += base.inverse[i][j] * c[j];
    u[i] = v;
    cu += c[i] * v;
    cb += c[i] * base.beta[i];
  }
  const double d = ss - cu;
  // A step the continuum and peaks already describe adds nothing; rounding
  // would make its tiny complement noise.
  if (!(d > 1e-9 * ss)) return {};
  const double g = (sy - cb) / d;
  Fit fit;
  fit.ok = true;
  fit.chi2 = base.fit.chi2 - g * g * d;
  fit.peak = base.fit.peak - u[3] * g;
  fit.peak_variance = base.fit.peak_variance + u[3] * u[3] / d;
  return fit;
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
  const double left = sum[0] / count[0];
  const double right = sum[1] / count[1];
  const double variance = std::max(sum[0], 1.0) / (static_cast<double>(count[0]) * count[0]) +
                          std::max(sum[1], 1.0) / (static_cast<double>(count[1]) * count[1]);
  const double difference = left - right;
  if (!(difference * difference > step_side_z * step_side_z * variance)) return false;
  // A peak standing far above both sides is no step, whatever the slope.
  double centre = 0.0;
  int n = 0;
  const int half = std::max(1, static_cast<int>(std::lround(0.5 * fwhm)));
  const int middle = static_cast<int>(std::lround(position));
  for (int k = middle - half; k <= middle + half; ++k) {
    if (k < 0 || k >= e.length) continue;
    centre += e.at(k);
    ++n;
  }
  if (n == 0) return true;
  return centre / n - 0.5 * (left + right) < step_standing_out * std::fabs(difference);
}

}  // namespace

bool looks_like_step(const Extended& e, double position, double fwhm,
                     const std::vector<double>& others) {
  if (!std::isfinite(position) || !(fwhm > 0.0)) return false;
  const double sigma = fwhm / fwhm_per_sigma;
  const int first = std::max(0, static_cast<int>(std::floor(position - step_fit_reach * fwhm)));
  const int last =
      std::min(e.length - 1, static_cast<int>(std::ceil(position + step_fit_reach * fwhm)));
  if (last - first < 8) return false;
  std::vector<double> near;
  for (double o : others) {
    if (std::fabs(o - position) < (step_fit_reach + 1.0) * fwhm && near.size() + 5 < max_terms) {
      near.push_back(o);
    }
  }
  if (!sides_differ(e, position, fwhm, near)) return false;
  const std::size_t rows = static_cast<std::size_t>(last - first) + 1;
  // Columns: 1, t, t^2 (t scaled to the window), this peak, the others; the
  // step is one more, tried at every place in turn.
  const int base = 4 + static_cast<int>(near.size());
  const auto p = static_cast<std::size_t>(base);
  // What the step column is multiplied into, per row: the weighted columns
  // w x_0 ... w x_(p-1), then w y and w.
  const std::size_t terms = p + 2;
  std::vector<double> weighted(rows * terms);
  double a[max_terms][max_terms] = {};
  double b[max_terms] = {};
  double yy = 0.0;
  // Each Gaussian's channel integrals from its running edges: channel k's
  // upper edge is channel k + 1's lower one.
  const double edge_scale = 1.0 / (sigma * std::sqrt(2.0));
  double lower[max_terms];
  for (std::size_t j = 3; j < p; ++j) {
    const double centre = j == 3 ? position : near[j - 4];
    lower[j] = std::erf((first - 0.5 - centre) * edge_scale);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const double k = first + static_cast<double>(r);
    const double y = e.at(first + static_cast<int>(r));
    const double weight = 1.0 / std::max(y, 1.0);
    const double t = (k - position) / (step_fit_reach * fwhm);
    double x[max_terms] = {1.0, t, t * t};
    for (std::size_t j = 3; j < p; ++j) {
      const double centre = j == 3 ? position : near[j - 4];
      const double upper = std::erf((k + 0.5 - centre) * edge_scale);
      x[j] = 0.5 * (upper - lower[j]);
      lower[j] = upper;
    }
    yy += weight * y * y;
    for (std::size_t i = 0; i < p; ++i) {
      b[i] += weight * x[i] * y;
      for (std::size_t j = 0; j < p; ++j) a[i][j] += weight * x[i] * x[j];
    }
    double* w = &weighted[r * terms];
    for (std::size_t i = 0; i < p; ++i) w[i] = weight * x[i];
    w[p] = weight * y;
    w[p + 1] = weight;
  }
  double work[max_terms][max_terms];
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = 0; j < p; ++j) work[i][j] = a[i][j];
  }
  const BaseFit base_fit = solve(work, b, yy, base);
  const Fit& without = base_fit.fit;
  if (!without.ok) return false;
  // Where the sides differ, a candidate the counts do not show as a peak
  // even without a step is the bend of the continuum that the wider kernel
  // saw, not a peak.
  if (!(without.peak > step_bend_z * std::sqrt(std::max(without.peak_variance, 0.0)))) return true;
  Fit best;
  best.chi2 = std::numeric_limits<double>::infinity();
  // The step may stand a few widths from the candidate: the filter's minimum
  // can sit on the curve that leads up to an edge.
  const int steps = static_cast<int>(std::ceil(step_reach * fwhm / (0.5 * sigma)));
  const std::size_t places = 2 * static_cast<std::size_t>(steps) + 1;
  // The step column at every place and row (profile[r * places + place]),
  // then each place's sums with every row's terms (step_sums.h).
  std::vector<double> profile(rows * places);
  std::vector<std::size_t> active(places);
  std::vector<double> step_at(places);
  for (std::size_t place = 0; place < places; ++place) {
    step_at[place] = position + 0.5 * (static_cast<int>(place) - steps) * sigma;
  }
  std::vector<double> sums(terms * places);  // term i of place k at i * places + k
  double c[max_terms];
  const ErfcTable& erfc = erfc_table();
  // Edges are as wide as the peaks; a discriminator cut-off is sharp, or
  // rises over several widths.
  for (const double step_sigma : {sigma, 0.3, 3.0 * sigma, 6.0 * sigma}) {
    const double scale = 1.0 / (step_sigma * std::sqrt(2.0));
    // Places before `rising` have stopped stepping by this row (the step is
    // exactly 0 from here on and adds nothing); from `full` on the step is
    // exactly 1. Both move on as the rows do.
    std::size_t rising = 0;
    std::size_t full = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const double k = first + static_cast<double>(r);
      auto argument = [&](std::size_t place) { return (k - step_at[place]) * scale; };
      while (rising < places && argument(rising) >= ErfcTable::range) active[rising++] = r;
      full = std::max(full, rising);
      while (full < places && argument(full) > -ErfcTable::range) ++full;
      double* step = &profile[r * places];
      step_profile(erfc, k, step_at.data(), scale, rising, full, step);
      std::fill(step + full, step + places, 1.0);
    }
    for (std::size_t place = rising; place < places; ++place) active[place] = rows;
    // Per place: X'Ws in terms 0 ... p - 1, s'Wy in term p, s'Ws in the last.
    step_sums(profile.data(), weighted.data(), terms, places, active.data(), sums.data());
    for (std::size_t place = 0; place < places; ++place) {
      for (std::size_t i = 0; i < p; ++i) c[i] = sums[i * places + place];
      const Fit f =
          with_column(base_fit, c, sums[(p + 1) * places + place], sums[p * places + place], base);
      if (f.ok && f.chi2 < best.chi2) best = f;
    }
  }
  if (!best.ok || !(without.chi2 - best.chi2 > step_chi2)) return false;
  // Counts this high make any shape mismatch significant, so the peak term
  // also fails when the step takes most of what it had to explain.
  const bool faint = !(best.peak > step_peak_z * std::sqrt(std::max(best.peak_variance, 0.0)));
  const bool shrunk = without.peak > 0.0 && best.peak < step_shrink * without.peak;
  return faint || shrunk;
}

}  // namespace morvelt::analysis
