// Least-squares polynomials through points, for the formats that give a
// calibration as energies at channels instead of as coefficients: the
// energy column of two-column text, Amptek's <<CALIBRATION>> pairs.
#ifndef MORVELT_READERS_POLYNOMIAL_FIT_H
#define MORVELT_READERS_POLYNOMIAL_FIT_H

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace morvelt::readers {

using PointValue = std::function<double(std::size_t)>;

// Coefficients c[0..degree] (value = c0 + c1 x + ...) of the least-squares
// polynomial through the n points (x(i), y(i)); nullopt when the points do
// not determine one (fewer distinct x than terms, or not finite).
std::optional<std::vector<double>> fit_polynomial(std::size_t n, const PointValue& x,
                                                  const PointValue& y, std::size_t degree);

struct PolynomialThrough {
  std::vector<double> coefficients;
  double worst_miss = 0.0;  // the largest |polynomial - y| over the points
  bool within = false;      // worst_miss <= tolerance
};

// The polynomial of least degree from 1 to max_degree whose value misses no
// point by more than tolerance, else the one of max_degree that misses
// least; nullopt when none can be fitted.
std::optional<PolynomialThrough> polynomial_through(std::size_t n, const PointValue& x,
                                                    const PointValue& y, std::size_t max_degree,
                                                    double tolerance);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_POLYNOMIAL_FIT_H
