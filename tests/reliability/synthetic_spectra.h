// Deterministic spectra with peaks for the reliability tests: Gaussian peaks
// of varying width on a sloping background, with integer counts.
#ifndef MORVELT_TESTS_SYNTHETIC_SPECTRA_H
#define MORVELT_TESTS_SYNTHETIC_SPECTRA_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/gaussian_lines.h"

namespace morvelt::testing {

inline std::vector<double> synthetic_spectrum(int count, std::uint32_t seed) {
  // A small LCG: the same spectra on every platform and standard library.
  std::uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;  // [0, 1)
  };
  std::vector<double> spectrum(static_cast<std::size_t>(count));
  const double background = 2.0 + 40.0 * next();
  const double slope = next() - 0.5;
  for (int i = 0; i < count; ++i) {
    const double level = background + slope * 20.0 * static_cast<double>(i) / (count + 1.0);
    spectrum[static_cast<std::size_t>(i)] = level > 0.0 ? level : 0.0;
  }
  const int peaks = 1 + count / 150;
  for (int p = 0; p < peaks; ++p) {
    const double centre = next() * count;
    const double fwhm = 1.5 + 6.0 * next();
    const double area = 200.0 + 5000.0 * next();
    const double reach = 12.0 * fwhm / morvelt_test::fwhm_per_sigma;
    for (int i = 0; i < count; ++i) {
      const double x = static_cast<double>(i);
      if (x > centre - reach && x < centre + reach) {
        spectrum[static_cast<std::size_t>(i)] += morvelt_test::gaussian(x, area, centre, fwhm);
      }
    }
  }
  for (double& value : spectrum) {
    const double noisy = std::floor(value + (next() - 0.5) * 2.0 * std::sqrt(value));
    value = noisy > 0.0 ? noisy : 0.0;
  }
  return spectrum;
}

}  // namespace morvelt::testing

#endif  // MORVELT_TESTS_SYNTHETIC_SPECTRA_H
