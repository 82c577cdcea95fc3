// Searches a synthetic spectrum (three Gaussian lines on a falling continuum)
// with both functions and prints what each finds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "morvelt.h"

namespace {

struct Line {
  double centre;
  double area;
  double fwhm;
};

std::vector<double> make_spectrum(int count) {
  const Line lines[] = {{180.4, 6000.0, 3.1}, {512.7, 4000.0, 4.0}, {861.2, 2500.0, 4.8}};
  const double pi = 3.14159265358979323846;
  std::vector<double> counts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double x = static_cast<double>(i);
    double value = 400.0 * std::exp(-x / 300.0) + 20.0;
    for (const Line& line : lines) {
      const double s = line.fwhm / 2.3548;
      const double z = (x - line.centre) / s;
      value += line.area / (s * std::sqrt(2.0 * pi)) * std::exp(-0.5 * z * z);
    }
    counts[static_cast<size_t>(i)] = std::round(value);
  }
  return counts;
}

}  // namespace

int main() {
  const int count = 1024;
  std::vector<double> spectrum = make_spectrum(count);
  std::vector<double> filtered(spectrum.size());
  std::vector<double> threshold(spectrum.size());

  // morvelt_dll returns no count: mark the unused positions to find the end.
  const double unused = -2.0;
  std::vector<double> peaks(spectrum.size(), unused);
  morvelt_dll(spectrum.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, count, 4.0);
  std::printf("fixed width 4 channels:\n");
  for (double position : peaks) {
    if (position == unused) break;
    std::printf("  peak at %9.3f\n", position);
  }

  double resolution[3] = {2.5, 0.05, 0.001};
  std::vector<double> positions(spectrum.size());
  std::vector<int> heights(spectrum.size());
  std::fill(filtered.begin(), filtered.end(), 0.0);
  std::fill(threshold.begin(), threshold.end(), 0.0);
  const int found =
      morvelt_fwhm(spectrum.data(), filtered.data(), threshold.data(), positions.data(),
                   heights.data(), 3.0, count, 0.0, resolution, count);
  std::printf("resolution model 2.5 + 0.05 sqrt(x) + 0.001 x:\n");
  for (int n = 0; n < found; ++n) {
    std::printf("  peak at %9.3f  height %d\n", positions[static_cast<size_t>(n)],
                heights[static_cast<size_t>(n)]);
  }
  return 0;
}
