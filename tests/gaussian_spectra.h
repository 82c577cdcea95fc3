// The worked-example spectra: Gaussian lines on a flat background.
#ifndef MORVELT_TESTS_GAUSSIAN_SPECTRA_H
#define MORVELT_TESTS_GAUSSIAN_SPECTRA_H

#include <cmath>
#include <vector>

namespace morvelt_test {

inline double gaussian(double x, double area, double centre, double fwhm) {
  const double pi = 3.14159265358979323846;
  const double s = fwhm / 2.3548;
  const double z = (x - centre) / s;
  return area / (s * std::sqrt(2.0 * pi)) * std::exp(-0.5 * z * z);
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

#endif  // MORVELT_TESTS_GAUSSIAN_SPECTRA_H
