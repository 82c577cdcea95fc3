#include "analysis/step_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "analysis/gaussian.h"
#include "analysis/step_border.h"
#include "analysis/step_profile.h"
#include "analysis/step_sums.h"

namespace morvelt::analysis {

namespace {

constexpr std::size_t peak_column = 3;

// Weighted least squares from the normal equations a x = b (n columns) and
// y'Wy, by Gauss-Jordan elimination with the inverse alongside: a step is
// then tried at each place by bordering this solution rather than solving
// again.
BaseFit solve(double a[step_max_columns][step_max_columns], const double b[step_max_columns],
              double yy, std::size_t n) {
  BaseFit out;
  double(&inverse)[step_max_columns][step_max_columns] = out.inverse;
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
  out.ok = true;
  // chi^2 = y'Wy - beta'X'Wy at the least-squares solution.
  out.chi2 = yy;
  for (std::size_t i = 0; i < n; ++i) out.chi2 -= rhs[i] * b[i];
  return out;
}

// One more column s on a solved fit: c = X'Ws, ss = s'Ws, sy = s'Wy. With
// u = A^-1 c and the Schur complement d = ss - c'u (what of s the other
// columns cannot describe), the new column's amplitude is g = (sy - c'beta)
// / d, chi^2 falls by g^2 d, and column j's amplitude and variance become
// beta_j - u_j g and (A^-1)_jj + u_j^2 / d.
struct Bordered {
  bool ok = false;
  double chi2 = 0.0;
  double g = 0.0;
  double d = 0.0;
  double u_peak = 0.0;  // u_j of the column asked for
};

Bordered border_column(const BaseFit& base, const double* c, std::size_t n, double ss, double sy,
                       std::size_t asked) {
  Bordered out;
  double cu = 0.0;
  double cb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (std::size_t j = 0; j < n; ++j) v += base.inverse[i][j] * c[j];
    if (i == asked) out.u_peak = v;
    cu += c[i] * v;
    cb += c[i] * base.beta[i];
  }
  out.d = ss - cu;
  // A column the others already describe adds nothing; rounding would make
  // its tiny complement noise.
  if (!(out.d > 1e-9 * ss)) return {};
  out.g = (sy - cb) / out.d;
  out.chi2 = base.chi2 - out.g * out.g * out.d;
  out.ok = true;
  return out;
}

// The two columns s and r on a solved fit of n columns: with U = A^-1 [cs
// cr], the 2 x 2 Schur complement D = Q - C'U and e = (sy, ry) - C'beta,
// chi^2 falls by e'D^-1 e, and column `asked` gets amplitude beta_j -
// U_j D^-1 e and variance (A^-1)_jj + U_j D^-1 U_j'. Where r adds nothing
// the step alone is bordered. Its products are border_column's for s, in
// its order: where `alone` is given it receives that fit too, the same bits.
struct Bordered2 {
  bool ok = false;
  double chi2 = 0.0;
  double area = 0.0;
  double area_variance = 0.0;
};

Bordered2 border_edge(const BaseFit& base, const double* cs, const double* cr, std::size_t n,
                      const EdgeSums& e, std::size_t asked, Bordered* alone = nullptr) {
  Bordered2 out;
  const EdgeProducts products = edge_products(base, cs, cr, n, asked);
  const double us_asked = products.us_asked;
  const double ur_asked = products.ur_asked;
  const double css = products.css;
  const double csr = products.csr;
  const double crr = products.crr;
  const double csb = products.csb;
  const double crb = products.crb;
  const double d11 = e.ss - css;
  const double d12 = e.sr - csr;
  const double d22 = e.rr - crr;
  const double e1 = e.sy - csb;
  const double e2 = e.ry - crb;
  if (alone != nullptr) {
    *alone = Bordered{};
    if (d11 > 1e-9 * e.ss) {
      alone->ok = true;
      alone->d = d11;
      alone->g = e1 / d11;
      alone->chi2 = base.chi2 - alone->g * alone->g * d11;
      alone->u_peak = us_asked;
    }
  }
  if (!(d11 > 1e-9 * e.ss)) return out;
  const double det = d11 * d22 - d12 * d12;
  out.ok = true;
  if (!(d22 > 1e-9 * e.rr) || !(det > 1e-9 * d11 * d22)) {
    const double g = e1 / d11;
    out.chi2 = base.chi2 - g * g * d11;
    out.area = base.beta[asked < n ? asked : 0] - us_asked * g;
    out.area_variance = (asked < n ? base.inverse[asked][asked] : 0.0) + us_asked * us_asked / d11;
    return out;
  }
  const double g1 = (d22 * e1 - d12 * e2) / det;
  const double g2 = (d11 * e2 - d12 * e1) / det;
  // A shelf rises gently to its edge: a ramp steeper than step_ramp_share
  // of the step per FWHM is no Compton shelf but the model bending to a
  // peak, and the step alone stands.
  if (!(std::fabs(g2) <= step_ramp_share * std::fabs(g1))) {
    const double g = e1 / d11;
    out.chi2 = base.chi2 - g * g * d11;
    out.area = base.beta[asked < n ? asked : 0] - us_asked * g;
    out.area_variance = (asked < n ? base.inverse[asked][asked] : 0.0) + us_asked * us_asked / d11;
    return out;
  }
  out.chi2 = base.chi2 - (e1 * g1 + e2 * g2);
  if (asked < n) {
    out.area = base.beta[asked] - (us_asked * g1 + ur_asked * g2);
    out.area_variance =
        base.inverse[asked][asked] +
        (d22 * us_asked * us_asked - 2.0 * d12 * us_asked * ur_asked + d11 * ur_asked * ur_asked) /
            det;
  }
  return out;
}

// The channel integrals of a unit-area Gaussian at `centre` over channels
// first ... first + rows - 1, each from its running edges (channel k's upper
// edge is channel k + 1's lower one).
template <typename Use>
void gaussian_rows(double centre, double sigma, int first, std::size_t rows, Use use) {
  const double edge_scale = 1.0 / (sigma * std::sqrt(2.0));
  double lower = std::erf((first - 0.5 - centre) * edge_scale);
  for (std::size_t r = 0; r < rows; ++r) {
    const double upper = std::erf((first + static_cast<double>(r) + 0.5 - centre) * edge_scale);
    use(r, 0.5 * (upper - lower));
    lower = upper;
  }
}

}  // namespace

StepModel::StepModel(const Extended& e, double position, double peak_at, double fwhm,
                     const std::vector<double>& others, bool sharp, StepScratch& scratch)
    : e_(e),
      scratch_(scratch),
      position_(position),
      peak_at_(peak_at),
      fwhm_(fwhm),
      sigma_(fwhm / fwhm_per_sigma),
      sharp_(sharp) {
  if (!std::isfinite(position) || !std::isfinite(peak_at) || !(fwhm > 0.0)) return;
  first_ = std::max(0, static_cast<int>(std::floor(position - step_fit_reach * fwhm)));
  const int last =
      std::min(e.length - 1, static_cast<int>(std::ceil(position + step_fit_reach * fwhm)));
  if (last - first_ < 8) return;
  rows_ = static_cast<std::size_t>(last - first_) + 1;
  // The nearest neighbours within reach, nearest first.
  std::size_t count = 0;
  for (double o : others) {
    const double distance = std::fabs(o - position);
    if (!(distance < (step_fit_reach + 1.0) * fwhm)) continue;
    std::size_t at = count;
    while (at > 0 && std::fabs(near_[at - 1] - position) > distance) --at;
    if (at >= step_max_neighbours) continue;
    for (std::size_t k = std::min(count, step_max_neighbours - 1); k > at; --k) {
      near_[k] = near_[k - 1];
    }
    near_[at] = o;
    count = std::min(count + 1, step_max_neighbours);
  }
  columns_ = 4 + count;
  const std::size_t p = columns_;
  const std::size_t terms = p + 2;
  scratch.columns.resize(rows_ * p);
  scratch.weighted.resize(rows_ * terms);
  double* const x = scratch.columns.data();
  // Columns: 1, t, t^2 (t scaled to the window), the candidate, the others.
  for (std::size_t r = 0; r < rows_; ++r) {
    const double t = (first_ + static_cast<double>(r) - position) / (step_fit_reach * fwhm);
    x[r * p] = 1.0;
    x[r * p + 1] = t;
    x[r * p + 2] = t * t;
  }
  for (std::size_t j = peak_column; j < p; ++j) {
    const double centre = j == peak_column ? peak_at : near_[j - 4];
    gaussian_rows(centre, sigma_, first_, rows_,
                  [&](std::size_t r, double v) { x[r * p + j] = v; });
  }
  double a[step_max_columns][step_max_columns] = {};
  double b[step_max_columns] = {};
  double yy = 0.0;
  for (std::size_t r = 0; r < rows_; ++r) {
    const double y = e.at(first_ + static_cast<int>(r));
    const double weight = 1.0 / std::max(y, 1.0);
    const double* xr = x + r * p;
    double* w = &scratch.weighted[r * terms];
    yy += weight * y * y;
    for (std::size_t i = 0; i < p; ++i) {
      w[i] = weight * xr[i];
      b[i] += w[i] * y;
      for (std::size_t j = 0; j < p; ++j) a[i][j] += w[i] * xr[j];
    }
    w[p] = weight * y;
    w[p + 1] = weight;
  }
  // Without the candidate's column: the same sums, that row and column left out.
  double a_less[step_max_columns][step_max_columns] = {};
  double b_less[step_max_columns] = {};
  for (std::size_t i = 0, ii = 0; i < p; ++i) {
    if (i == peak_column) continue;
    b_less[ii] = b[i];
    for (std::size_t j = 0, jj = 0; j < p; ++j) {
      if (j == peak_column) continue;
      a_less[ii][jj++] = a[i][j];
    }
    ++ii;
  }
  with_peak_ = solve(a, b, yy, p);
  without_peak_ = solve(a_less, b_less, yy, p - 1);
  if (!with_peak_.ok || !without_peak_.ok) {
    with_peak_.ok = false;
    return;
  }
  peak_.ok = true;
  peak_.chi2 = with_peak_.chi2;
  peak_.area = with_peak_.beta[peak_column];
  peak_.area_variance = with_peak_.inverse[peak_column][peak_column];
}

ModelFit StepModel::step_alone(const EdgeSums& e) const {
  ModelFit fit;
  double cs[step_max_columns] = {};
  double cr[step_max_columns] = {};
  for (std::size_t i = 0, ii = 0; i < columns_; ++i) {
    if (i == peak_column) continue;
    cs[ii] = e.cs[i];
    cr[ii++] = e.cr[i];
  }
  const Bordered2 f = border_edge(without_peak_, cs, cr, columns_ - 1, e, step_max_columns);
  fit.ok = f.ok;
  fit.chi2 = f.chi2;
  return fit;
}

StepFits StepModel::fit_steps() const {
  // The best of the smooth steps [0] and of the sharp one [1], per model.
  StepFits best[2];
  for (StepFits& b : best) {
    b.step.chi2 = std::numeric_limits<double>::infinity();
    b.both.chi2 = std::numeric_limits<double>::infinity();
  }
  if (!usable()) return {};
  ModelFit plain;
  plain.chi2 = std::numeric_limits<double>::infinity();
  const std::size_t p = columns_;
  const std::size_t terms = p + 2;
  // The step may stand a few widths from the candidate: the filter's minimum
  // can sit on the curve that leads up to an edge.
  const int steps = static_cast<int>(std::ceil(step_reach * fwhm_ / (0.5 * sigma_)));
  const std::size_t places = 2 * static_cast<std::size_t>(steps) + 1;
  std::vector<double>& step_at = scratch_.step_at;
  step_at.resize(places);
  for (std::size_t q = 0; q < places; ++q) {
    step_at[q] = position_ + 0.5 * (static_cast<int>(q) - steps) * sigma_;
  }
  scratch_.sums.resize(terms * places);
  const StepRows rows{scratch_.weighted.data(), terms, rows_, static_cast<double>(first_)};
  const ErfcTable& erfc = erfc_table();
  // The sums other models of this window kept, or keep them for those.
  constexpr std::size_t widths = 5;
  const std::size_t ramp_terms = p + 3;
  const bool take = scratch_.share == StepScratch::Share::take && scratch_.kept &&
                    scratch_.kept_sums.size() == widths * terms * places &&
                    scratch_.kept_ramp.size() == widths * places * ramp_terms &&
                    scratch_.kept_rows.size() == widths * places * rows_ * 2;
  const bool keep = scratch_.share == StepScratch::Share::keep;
  if (!keep && !take) scratch_.ramp.resize(places * ramp_terms);
  // The running sum of the candidate's weighted column, where a take needs it.
  std::vector<double>& peak_prefix = scratch_.peak_prefix;
  if (take) {
    peak_prefix.resize(rows_ + 1);
    peak_prefix[0] = 0.0;
    for (std::size_t r = 0; r < rows_; ++r) {
      peak_prefix[r + 1] = peak_prefix[r] + scratch_.weighted[r * terms + peak_column];
    }
  }
  if (keep) {
    scratch_.kept_sums.resize(widths * terms * places);
    scratch_.kept_ramp.resize(widths * places * ramp_terms);
    scratch_.kept_rows.resize(widths * places * rows_ * 2);
  }
  std::size_t index = 0;
  for (const double width : {sigma_, 3.0 * sigma_, 6.0 * sigma_, 0.5 * sigma_, step_sharp}) {
    StepFits& out = best[width < sigma_ ? 1 : 0];
    const double scale = 1.0 / (width * std::sqrt(2.0));
    double* const kept_sums = keep || take ? &scratch_.kept_sums[index * terms * places] : nullptr;
    double* const kept_ramp =
        keep || take ? &scratch_.kept_ramp[index * places * ramp_terms] : nullptr;
    // Per place, the step's and the ramp's value in each row.
    double* const kept_rows =
        keep || take ? &scratch_.kept_rows[index * places * rows_ * 2] : nullptr;
    ++index;
    double* const ramp_sums_at = keep || take ? kept_ramp : scratch_.ramp.data();
    std::size_t low = 0;
    std::size_t high = 0;
    // A model that takes the kept sums sums the candidate's column alone,
    // per place below.
    double* const sums = keep || take ? kept_sums : scratch_.sums.data();
    if (!take) {
      // The step's and the ramp's sums per place, and their values where
      // they are kept.
      edge_sums(erfc, rows, step_at.data(), places, scale, RampShape{width, fwhm_}, sums,
                ramp_sums_at, keep ? kept_rows : nullptr);
    }
    for (std::size_t q = 0; q < places; ++q) {
      // The step's sums, per place: X'Ws in terms 0 ... p - 1, s'Wy in
      // term p, s'Ws in the last; the ramp's as ramp_sums has them.
      EdgeSums es{};
      for (std::size_t i = 0; i < p; ++i) es.cs[i] = sums[i * places + q];
      es.sy = sums[p * places + q];
      es.ss = sums[(p + 1) * places + q];
      const double* const ramp_at = ramp_sums_at + q * ramp_terms;
      for (std::size_t i = 0; i < p; ++i) es.cr[i] = ramp_at[i];
      es.ry = ramp_at[p];
      es.rr = ramp_at[p + 1];
      es.sr = ramp_at[p + 2];
      if (take) {
        // The candidate's column, row by row as the kept sums add theirs:
        // the rows before `low` have a step of exactly 1 (they add the
        // column itself, as its running sum has it), those from `high` on a
        // step and ramp of exactly 0 (they add nothing).
        while (low < rows_ &&
               (first_ + static_cast<double>(low) - step_at[q]) * scale <= -ErfcTable::range) {
          ++low;
        }
        high = std::max(high, low);
        while (high < rows_ &&
               (first_ + static_cast<double>(high) - step_at[q]) * scale < ErfcTable::range) {
          ++high;
        }
        const double* values = kept_rows + q * rows_ * 2;
        const double* w = scratch_.weighted.data() + peak_column;
        double step_sum = peak_prefix[low];
        double ramp_sum = 0.0;
        for (std::size_t r = 0; r < low; ++r) ramp_sum += values[2 * r + 1] * w[r * terms];
        for (std::size_t r = low; r < high; ++r) {
          step_sum += values[2 * r] * w[r * terms];
          ramp_sum += values[2 * r + 1] * w[r * terms];
        }
        es.cs[peak_column] = step_sum;
        es.cr[peak_column] = ramp_sum;
      }
      // The plain step, every width but the sharp one: the first
      // judgement's, from the products of the edge's border.
      const bool plain_here = width != 0.5 * sigma_;
      Bordered f;
      const Bordered2 edge =
          border_edge(with_peak_, es.cs, es.cr, p, es, peak_column, plain_here ? &f : nullptr);
      if (plain_here && f.ok && f.chi2 < plain.chi2) {
        plain.ok = true;
        plain.chi2 = f.chi2;
        plain.area = with_peak_.beta[peak_column] - f.u_peak * f.g;
        plain.area_variance =
            with_peak_.inverse[peak_column][peak_column] + f.u_peak * f.u_peak / f.d;
        plain.place = step_at[q];
        plain.width = width;
      }
      if (edge.ok && edge.chi2 < out.both.chi2) {
        out.both.ok = true;
        out.both.chi2 = edge.chi2;
        out.both.area = edge.area;
        out.both.area_variance = edge.area_variance;
        out.both.place = step_at[q];
        out.both.width = width;
      }
      // The step alone has no candidate's column: a model that takes the
      // window's sums takes its best fits too (below).
      if (take) continue;
      ModelFit step = step_alone(es);
      if (step.ok && step.chi2 < out.step.chi2) {
        step.place = step_at[q];
        step.width = width;
        out.step = step;
      }
    }
  }
  if (keep) {
    scratch_.kept_step[0] = best[0].step;
    scratch_.kept_step[1] = best[1].step;
  }
  if (take) {
    best[0].step = scratch_.kept_step[0];
    best[1].step = scratch_.kept_step[1];
  }
  if (keep) scratch_.kept = true;
  // A step sharper than the peaks counts at a cut-off, or where the counts
  // demand one (a width given too wide): with the candidate's Gaussian
  // beside it, or alone where the Gaussian does not prefer a smooth step.
  // Else a sharp step alone would pass for a smooth one under a peak.
  const bool both_ok = best[0].both.ok && best[1].both.ok;
  const bool sharp =
      sharp_ || (both_ok && best[1].both.chi2 < best[0].both.chi2 - step_chi2) ||
      (both_ok && best[0].step.ok && best[1].step.ok &&
       best[1].step.chi2 < best[0].step.chi2 - step_chi2 && best[1].both.chi2 <= best[0].both.chi2);
  StepFits out = best[0];
  out.plain = plain;
  if (!sharp) return out;
  if (best[1].both.ok && !(best[1].both.chi2 >= out.both.chi2)) out.both = best[1].both;
  if (best[1].step.ok && !(best[1].step.chi2 >= out.step.chi2)) out.step = best[1].step;
  return out;
}

double StepModel::best_position(const ModelFit& both) const {
  if (!usable() || !both.ok) return peak_at_;
  // Continuum, neighbours and the step held where `both` has it; the
  // candidate's column is bordered on at each trial position.
  const std::size_t p = columns_;
  const std::size_t n = p + 1;  // p - 1 without the candidate, the step and its ramp
  const double* x = scratch_.columns.data();
  const ErfcTable& erfc = erfc_table();
  const double scale = 1.0 / (both.width * std::sqrt(2.0));
  const RampShape shape{both.width, fwhm_};
  double a[step_max_columns][step_max_columns] = {};
  double b[step_max_columns] = {};
  double yy = 0.0;
  double row[step_max_columns];
  // Per row, each column times the weight, then the weight and the count:
  // what every trial position multiplies its Gaussian into.
  const std::size_t stride = n + 2;
  std::vector<double>& kept = scratch_.position_rows;
  kept.resize(rows_ * stride);
  for (std::size_t r = 0; r < rows_; ++r) {
    const double k = first_ + static_cast<double>(r);
    const double y = e_.at(first_ + static_cast<int>(r));
    const double weight = 1.0 / std::max(y, 1.0);
    for (std::size_t i = 0, ii = 0; i < p; ++i) {
      if (i != peak_column) row[ii++] = x[r * p + i];
    }
    row[p - 1] = 0.5 * erfc((k - both.place) * scale);
    row[p] = edge_ramp(erfc, k - both.place, (k - both.place) * scale, row[p - 1], shape);
    yy += weight * y * y;
    double* const w = &kept[r * stride];
    for (std::size_t i = 0; i < n; ++i) {
      w[i] = weight * row[i];
      b[i] += w[i] * y;
      for (std::size_t j = 0; j < n; ++j) a[i][j] += w[i] * row[j];
    }
    w[n] = weight;
    w[n + 1] = y;
  }
  const BaseFit base = solve(a, b, yy, n);
  if (!base.ok) return peak_at_;
  constexpr int grid = 10;  // trials either side, a tenth of a FWHM apart
  double chi2[2 * grid + 1];
  int best = -1;
  for (int m = -grid; m <= grid; ++m) {
    const double centre = peak_at_ + 0.1 * m * fwhm_;
    double c[step_max_columns] = {};
    double ss = 0.0;
    double sy = 0.0;
    gaussian_rows(centre, sigma_, first_, rows_, [&](std::size_t r, double g) {
      const double* const w = &kept[r * stride];
      for (std::size_t i = 0; i < n; ++i) c[i] += w[i] * g;
      ss += w[n] * g * g;
      sy += w[n] * g * w[n + 1];
    });
    const Bordered f = border_column(base, c, n, ss, sy, step_max_columns);
    const int trial = m + grid;
    const auto at = static_cast<std::size_t>(trial);
    chi2[at] = f.ok && f.g > 0.0 ? f.chi2 : std::numeric_limits<double>::infinity();
    if (chi2[at] < std::numeric_limits<double>::infinity() &&
        (best < 0 || chi2[at] < chi2[static_cast<std::size_t>(best)])) {
      best = static_cast<int>(at);
    }
  }
  if (best < 0) return peak_at_;
  double offset = best - grid;
  if (best > 0 && best < 2 * grid) {
    const double lo = chi2[static_cast<std::size_t>(best) - 1];
    const double mid = chi2[static_cast<std::size_t>(best)];
    const double hi = chi2[static_cast<std::size_t>(best) + 1];
    const double curve = lo - 2.0 * mid + hi;
    if (std::isfinite(lo) && std::isfinite(hi) && curve > 0.0) {
      offset += 0.5 * (lo - hi) / curve;
    }
  }
  return peak_at_ + 0.1 * offset * fwhm_;
}

}  // namespace morvelt::analysis
