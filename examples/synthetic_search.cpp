// Searches a synthetic spectrum (three Gaussian lines on a falling continuum)
// through the analysis layer, with one width and with a resolution model, and
// prints what each finds.
#include <cmath>
#include <cstdio>
#include <vector>

#include "morvelt.hpp"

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

void print(const morvelt::Analysis& result) {
  std::printf("%s:\n", result.width.describe().c_str());
  for (const morvelt::Peak& peak : result.peaks) {
    std::printf("  peak at %9.3f  %6.1f sd  area %7.1f +- %5.1f\n", peak.position,
                peak.significance, peak.area, peak.area_sd);
  }
}

}  // namespace

int main() {
  const std::vector<double> spectrum = make_spectrum(1024);

  morvelt::SearchOptions fixed;
  fixed.fwhm = 4.0;
  print(morvelt::find_peaks(spectrum.data(), spectrum.size(), fixed));

  morvelt::SearchOptions calibrated;
  calibrated.resolution = morvelt::Resolution{2.5, 0.05, 0.001};
  print(morvelt::find_peaks(spectrum.data(), spectrum.size(), calibrated));
  return 0;
}
