// Gaussian lines for synthetic spectra: sampled at channel centres, or
// integrated over each channel as a detector records them.
#ifndef MORVELT_TESTS_SUPPORT_GAUSSIAN_LINES_H
#define MORVELT_TESTS_SUPPORT_GAUSSIAN_LINES_H

#include <cmath>
#include <cstddef>
#include <vector>

namespace morvelt_test {

inline constexpr double fwhm_per_sigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)

// The density at x of a line of `area` and `fwhm` centred at `centre`.
inline double gaussian(double x, double area, double centre, double fwhm) {
  const double pi = 3.14159265358979323846;
  const double s = fwhm / fwhm_per_sigma;
  const double z = (x - centre) / s;
  return area / (s * std::sqrt(2.0 * pi)) * std::exp(-0.5 * z * z);
}

// Adds to `counts` the expected counts of a line of `area` and `fwhm` at
// `centre`, integrated over each channel (channel k spans k - 0.5 ... k + 0.5).
inline void add_line(std::vector<double>& counts, double centre, double fwhm, double area) {
  const double s = fwhm / fwhm_per_sigma * std::sqrt(2.0);
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const double lo = (static_cast<double>(k) - 0.5 - centre) / s;
    counts[k] += area * 0.5 * (std::erf(lo + 1.0 / s) - std::erf(lo));
  }
}

// 100 channels: 10 + a line of area 1000, width 4, at 50.3.
inline std::vector<double> single_line_spectrum() {
  std::vector<double> s(100);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = 10.0 + gaussian(static_cast<double>(i), 1000.0, 50.3, 4.0);
  }
  return s;
}

// 300 channels: 5 + lines of area 2000 (width 3) at 100.4 and 800 (width 3.5)
// at 199.7.
inline std::vector<double> two_line_spectrum() {
  std::vector<double> s(300);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double x = static_cast<double>(i);
    s[i] = 5.0 + gaussian(x, 2000.0, 100.4, 3.0) + gaussian(x, 800.0, 199.7, 3.5);
  }
  return s;
}

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_SUPPORT_GAUSSIAN_LINES_H
