// A synthetic spectrum described as data: a continuum, Gaussian lines
// integrated over each channel, and Poisson noise when a seed is given. Tables
// of scenes describe what a search must make of each.
#ifndef MORVELT_TESTS_SUPPORT_SCENE_H
#define MORVELT_TESTS_SUPPORT_SCENE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"

namespace morvelt_test {

struct Line {
  double centre;
  double fwhm;
  double area;
};

// Expected counts before the lines: `level - slope * x`, plus
// `height exp(-(x - cutoff) / decay)`, and nothing below `cutoff` (a
// discriminator). Terms left at zero are not computed.
struct Continuum {
  double level = 0.0;
  double slope = 0.0;
  double height = 0.0;
  double decay = 1.0;
  double cutoff = -1.0;
  // A step down of `step_height` at `step_at`, smoothed by a Gaussian of
  // FWHM `step_fwhm` (a Compton edge under the detector's resolution).
  double step_height = 0.0;
  double step_at = 0.0;
  double step_fwhm = 1.0;

  double at(double x) const {
    if (x < cutoff) return 0.0;
    double value = slope != 0.0 ? level - slope * x : level;
    if (height != 0.0) value = value + height * std::exp(-(x - cutoff) / decay);
    if (step_height != 0.0) {
      const double sigma = step_fwhm / 2.3548200450309493;
      value = value + step_height * 0.5 * std::erfc((x - step_at) / (sigma * std::sqrt(2.0)));
    }
    return value;
  }
};

inline Continuum flat(double level) { return {level}; }
inline Continuum sloped(double level, double slope) { return {level, slope}; }
inline Continuum falling_from(double cutoff, double floor, double height, double decay) {
  return {floor, 0.0, height, decay, cutoff};
}
inline Continuum stepped(double level, double step_height, double step_at, double step_fwhm) {
  Continuum c{level};
  c.step_height = step_height;
  c.step_at = step_at;
  c.step_fwhm = step_fwhm;
  return c;
}

struct Scene {
  std::size_t channels = 0;
  Continuum continuum;
  std::vector<Line> lines;
  std::optional<std::uint64_t> noise_seed;  // none: the expected counts themselves

  std::vector<double> expected() const {
    std::vector<double> out(channels);
    for (std::size_t k = 0; k < channels; ++k) out[k] = continuum.at(static_cast<double>(k));
    for (const Line& l : lines) add_line(out, l.centre, l.fwhm, l.area);
    return out;
  }

  std::vector<double> counts() const {
    return noise_seed ? poisson_counts(expected(), *noise_seed) : expected();
  }
};

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_SUPPORT_SCENE_H
