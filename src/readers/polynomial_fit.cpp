#include "readers/polynomial_fit.h"

#include <algorithm>
#include <cmath>

#include "morvelt/spectrum.hpp"

namespace morvelt::readers {

namespace {

constexpr std::size_t max_terms = 8;

// Neumaier's compensated sum: millions of points summed plainly would
// lose the last digits that a calibration keeps.
class Sum {
 public:
  void add(double v) {
    const double t = sum_ + v;
    if (std::fabs(sum_) >= std::fabs(v)) {
      carry_ += (sum_ - t) + v;
    } else {
      carry_ += (v - t) + sum_;
    }
    sum_ = t;
  }
  double value() const { return sum_ + carry_; }

 private:
  double sum_ = 0.0;
  double carry_ = 0.0;
};

double binomial(std::size_t n, std::size_t k) {
  double b = 1.0;
  for (std::size_t i = 1; i <= k; ++i)
    b = b * static_cast<double>(n - k + i) / static_cast<double>(i);
  return b;
}

}  // namespace

std::optional<std::vector<double>> fit_polynomial(std::size_t n, const PointValue& x,
                                                  const PointValue& y, std::size_t degree) {
  const std::size_t terms = degree + 1;
  if (n < terms || terms > max_terms) return std::nullopt;
  double low = x(0);
  double high = x(0);
  for (std::size_t i = 0; i < n; ++i) {
    const double xi = x(i);
    if (!std::isfinite(xi) || !std::isfinite(y(i))) return std::nullopt;
    low = std::min(low, xi);
    high = std::max(high, xi);
  }
  // In t = (x - middle) / half, from -1 to 1, the normal equations of a
  // low degree are well conditioned.
  const double middle = low + (high - low) / 2.0;
  const double half = degree == 0 ? 1.0 : (high - low) / 2.0;
  if (!(half > 0.0) || !std::isfinite(half)) return std::nullopt;
  Sum powers[2 * max_terms];
  Sum moments[max_terms];
  for (std::size_t i = 0; i < n; ++i) {
    const double t = (x(i) - middle) / half;
    const double yi = y(i);
    double p = 1.0;
    for (std::size_t k = 0; k < 2 * terms - 1; ++k) {
      powers[k].add(p);
      if (k < terms) moments[k].add(p * yi);
      p *= t;
    }
  }
  double a[max_terms][max_terms + 1] = {};
  for (std::size_t r = 0; r < terms; ++r) {
    for (std::size_t c = 0; c < terms; ++c) a[r][c] = powers[r + c].value();
    a[r][terms] = moments[r].value();
  }
  for (std::size_t col = 0; col < terms; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < terms; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-12 * std::fabs(a[0][0]))) return std::nullopt;
    std::swap(a[pivot], a[col]);
    for (std::size_t r = 0; r < terms; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (std::size_t c = col; c <= terms; ++c) a[r][c] -= f * a[col][c];
    }
  }
  double q[max_terms] = {};
  for (std::size_t k = 0; k < terms; ++k) q[k] = a[k][terms] / a[k][k];
  // Back from t to x: sum over k of q[k] ((x - middle) / half)^k.
  std::vector<double> c(terms, 0.0);
  for (std::size_t k = 0; k < terms; ++k) {
    const double scale = q[k] / std::pow(half, static_cast<double>(k));
    for (std::size_t j = 0; j <= k; ++j) {
      c[j] += scale * binomial(k, j) * std::pow(-middle, static_cast<double>(k - j));
    }
  }
  for (double v : c) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return c;
}

std::optional<PolynomialThrough> polynomial_through(std::size_t n, const PointValue& x,
                                                    const PointValue& y, std::size_t max_degree,
                                                    double tolerance) {
  std::optional<PolynomialThrough> best;
  for (std::size_t degree = 1; degree <= max_degree; ++degree) {
    std::optional<std::vector<double>> c = fit_polynomial(n, x, y, degree);
    if (!c) continue;
    const EnergyCalibration polynomial{*c};
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      worst = std::max(worst, std::fabs(polynomial.energy(x(i)) - y(i)));
    }
    if (!best || worst < best->worst_miss) {
      best = PolynomialThrough{std::move(*c), worst, worst <= tolerance};
    }
    if (best->within) break;
  }
  return best;
}

}  // namespace morvelt::readers
