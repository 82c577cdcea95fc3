#include "analysis/fit/width_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvelt::analysis::fit {

namespace {

// Upper 0.27 % point (three sigma) of chi-square with n degrees of freedom,
// by the Wilson-Hilferty approximation.
double chi2_limit(int n) {
  const double k = 2.0 / (9.0 * n);
  const double root = 1.0 - k + 3.0 * std::sqrt(k);
  return n * root * root * root;
}

struct Scale {
  double k;
  double sd;
  double chi2_at_one;
};

Scale fit_scale(const std::function<double(double)>& base, const std::vector<WidthPoint>& points) {
  double sww = 0.0;
  double swy = 0.0;
  double chi2 = 0.0;
  for (const WidthPoint& p : points) {
    const double b = base(p.position);
    const double w = 1.0 / (p.fwhm_sd * p.fwhm_sd);
    sww += w * b * b;
    swy += w * b * p.fwhm;
    chi2 += w * (p.fwhm - b) * (p.fwhm - b);
  }
  if (!(sww > 0.0)) return {1.0, unchecked_width_sd, 0.0};
  const double k = swy / sww;
  double sd = 1.0 / std::sqrt(sww);
  // Peaks that scatter about the scaled law more than their own s.d. say
  // widen its uncertainty by as much.
  if (points.size() > 1) {
    double residual = 0.0;
    for (const WidthPoint& p : points) {
      const double r = (p.fwhm - k * base(p.position)) / p.fwhm_sd;
      residual += r * r;
    }
    const double per_dof = residual / static_cast<double>(points.size() - 1);
    if (per_dof > 1.0) sd *= std::sqrt(per_dof);
  }
  return {k, sd, chi2};
}

}  // namespace

double WidthModel::fwhm(double x) const {
  if (!polynomial) return scale * base(x);
  const double squared = c[0] + c[1] * x + c[2] * (x * x);
  return squared > 0.0 ? std::sqrt(squared) : 0.0;
}

double WidthModel::fwhm_sd(double x) const {
  const double f = fwhm(x);
  // A law scaled to one or two peaks is only checked where they are: its
  // shape keeps the uncertainty of an unchecked width.
  if (!polynomial) return std::max(scale_sd / scale, least_sd) * f;
  const double v[3] = {1.0, x, x * x};
  const int n = std::clamp(terms, 0, 3);
  double variance = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) variance += v[i] * covariance[i][j] * v[j];
  }
  // sd(F) = sd(F^2) / 2F
  const double sd = variance > 0.0 && f > 0.0 ? std::sqrt(variance) / (2.0 * f) : 0.0;
  return std::max(sd, least_polynomial_sd * f);
}

bool fit_width_polynomial(std::vector<WidthPoint> points, int length, WidthModel& model) {
  const double span = std::max(1.0, static_cast<double>(length) - 1.0);
  while (static_cast<int>(points.size()) >= line_peaks) {
    double lowest = points.front().position;
    double highest = lowest;
    for (const WidthPoint& p : points) {
      lowest = std::min(lowest, p.position);
      highest = std::max(highest, p.position);
    }
    const int n = static_cast<int>(points.size());
    // Shapes tried in turn: a quadratic (from enough peaks, spread out), a
    // straight line, and a straight line through the narrowest width a law
    // may give at channel 0 (a scintillator's FWHM^2 = b x, whose fitted
    // offset falls below zero as often as above).
    const bool quadratic = n >= quadratic_peaks && highest - lowest >= quadratic_spread * span;
    bool usable[3] = {};
    WidthModel shaped[3];
    double shaped_chi2[3] = {};
    for (int shape = quadratic ? 0 : 1; shape <= 2; ++shape) {
      WidthModel& m = shaped[shape];
      const int terms = shape == 0 ? 3 : 2;
      const bool through_floor = shape == 2;
      const double floor2 = least_law_fwhm * least_law_fwhm;
      // Unknowns: c0, c1 (, c2), or c1 alone through the floor; in x / span,
      // for a well-conditioned system.
      const int first = through_floor ? 1 : 0;
      const int unknowns = terms - first;
      Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
      Eigen::Vector3d right = Eigen::Vector3d::Zero();
      for (const WidthPoint& p : points) {
        const double t = p.position / span;
        const double v[3] = {1.0, t, t * t};
        const double sd2 = 2.0 * p.fwhm * p.fwhm_sd;  // sd of FWHM^2
        const double w = 1.0 / (sd2 * sd2);
        const double y = p.fwhm * p.fwhm - (through_floor ? floor2 : 0.0);
        for (int i = 0; i < unknowns; ++i) {
          right(i) += w * v[first + i] * y;
          for (int j = 0; j < unknowns; ++j) normal(i, j) += w * v[first + i] * v[first + j];
        }
      }
      const Eigen::MatrixXd a = normal.topLeftCorner(unknowns, unknowns);
      const Eigen::LDLT<Eigen::MatrixXd> factor(a);
      if (factor.info() != Eigen::Success || !factor.isPositive()) continue;
      const Eigen::VectorXd solved = factor.solve(right.head(unknowns));
      const Eigen::MatrixXd solved_cov =
          factor.solve(Eigen::MatrixXd::Identity(unknowns, unknowns));
      Eigen::Vector3d c = Eigen::Vector3d::Zero();
      Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
      if (through_floor) c(0) = floor2;
      for (int i = 0; i < unknowns; ++i) {
        c(first + i) = solved(i);
        for (int j = 0; j < unknowns; ++j) cov(first + i, first + j) = solved_cov(i, j);
      }
      double chi2 = 0.0;
      for (const WidthPoint& p : points) {
        const double t = p.position / span;
        double f2 = c(0) + c(1) * t;
        if (terms == 3) f2 += c(2) * t * t;
        const double sd2 = 2.0 * p.fwhm * p.fwhm_sd;
        chi2 += (p.fwhm * p.fwhm - f2) * (p.fwhm * p.fwhm - f2) / (sd2 * sd2);
      }
      const int dof = n - unknowns;
      if (dof > 0 && chi2 > dof) cov *= chi2 / dof;
      m = WidthModel{};
      m.polynomial = true;
      m.terms = terms;
      m.unknowns = unknowns;
      const double scale[3] = {1.0, 1.0 / span, 1.0 / (span * span)};
      for (int i = 0; i < terms; ++i) {
        m.c[i] = c(i) * scale[i];
        for (int j = 0; j < terms; ++j) m.covariance[i][j] = cov(i, j) * scale[i] * scale[j];
      }
      // A law that gives no width somewhere in the spectrum is no law.
      bool positive = true;
      for (int s = 0; s <= 64 && positive; ++s) {
        positive = m.fwhm(span * s / 64.0) >= 0.999 * least_law_fwhm;
      }
      // Nor is a curve whose width falls with the energy anywhere in it:
      // noisy points bend a quadratic so, no detector.
      const bool rising = terms < 3 || (m.c[1] >= 0.0 && m.c[1] + 2.0 * m.c[2] * span >= 0.0);
      usable[shape] = positive && rising;
      shaped_chi2[shape] = chi2;
    }
    // The quadratic only where the points call for its curvature: noisy
    // widths of weak lines bend it anywhere.
    const bool curved =
        usable[0] && (!usable[1] || shaped_chi2[1] - shaped_chi2[0] >= quadratic_deviance);
    const int chosen = curved ? 0 : usable[1] ? 1 : 2;
    if (!usable[chosen]) return false;
    WidthModel& m = shaped[chosen];
    // The point furthest from the model, if too far, is a blend or a misfit.
    std::size_t worst = 0;
    double worst_pull = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double f = m.fwhm(points[i].position);
      const double pull = std::fabs(points[i].fwhm - f) /
                          std::hypot(points[i].fwhm_sd, m.fwhm_sd(points[i].position));
      if (pull > worst_pull) {
        worst_pull = pull;
        worst = i;
      }
    }
    if (worst_pull > 3.5 && n > 3) {
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(worst));
      continue;
    }
    m.peaks_used = n;
    if (n <= m.unknowns) m.least_polynomial_sd = few_peaks_sd;
    model = m;
    return true;
  }
  return false;
}

WidthModel scaled_width(std::function<double(double)> base, const std::vector<WidthPoint>& points) {
  WidthModel m;
  const Scale s = fit_scale(base, points);
  m.base = std::move(base);
  m.polynomial = false;
  m.scale = s.k;
  m.scale_sd = points.empty() ? unchecked_width_sd : s.sd;
  m.peaks_used = static_cast<int>(points.size());
  return m;
}

std::vector<WidthPoint> consistent_points(const std::function<double(double)>& base,
                                          std::vector<WidthPoint> points) {
  while (points.size() > 2) {
    const Scale s = fit_scale(base, points);
    std::size_t worst = 0;
    double worst_pull = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double b = base(points[i].position);
      const double pull =
          std::fabs(points[i].fwhm - s.k * b) / std::hypot(points[i].fwhm_sd, s.sd * b);
      if (pull > worst_pull) {
        worst_pull = pull;
        worst = i;
      }
    }
    if (!(worst_pull > 3.5)) break;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(worst));
  }
  return points;
}

bool one_scale(const std::function<double(double)>& base, const std::vector<WidthPoint>& points) {
  if (points.size() < 2) return true;
  const Scale s = fit_scale(base, points);
  double chi2 = 0.0;
  for (const WidthPoint& p : points) {
    const double r = (p.fwhm - s.k * base(p.position)) / p.fwhm_sd;
    chi2 += r * r;
  }
  return chi2 <= chi2_limit(static_cast<int>(points.size()) - 1);
}

std::string width_disagreement(const std::function<double(double)>& base,
                               const std::vector<WidthPoint>& points) {
  if (points.empty()) return {};
  const Scale s = fit_scale(base, points);
  const int n = static_cast<int>(points.size());
  const bool scale_off = std::fabs(s.k - 1.0) > 3.0 * s.sd;
  const bool scatter = s.chi2_at_one > chi2_limit(n);
  if (!scale_off && !scatter) return {};
  char text[200];
  (void)std::snprintf(text, sizeof text,
                      "%d isolated peak%s fitted %.3g +- %.2g times as wide (chi-square %.3g for "
                      "%d)",
                      n, n == 1 ? "" : "s", s.k, s.sd, s.chi2_at_one, n);
  return text;
}

}  // namespace morvelt::analysis::fit
