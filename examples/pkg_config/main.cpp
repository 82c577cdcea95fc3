// Calibrated-width search through the analysis layer of an installed morvelt.
#include <cmath>
#include <cstdio>
#include <morvelt.hpp>
#include <vector>

int main() {
  // Two lines, nothing else.
  std::vector<double> counts(400);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double x = static_cast<double>(i);
    const double a = (x - 120.4) / 2.0;
    const double b = (x - 301.6) / 3.0;
    counts[i] = std::round(800.0 * std::exp(-0.5 * a * a) + 300.0 * std::exp(-0.5 * b * b));
  }

  std::printf("morvelt %d.%d.%d\n", MORVELT_VERSION_MAJOR, MORVELT_VERSION_MINOR,
              MORVELT_VERSION_PATCH);
  // The peaks' FWHM(x) = (sqrt(x) * 0.2 + 4) + 0.002 * x channels.
  morvelt::SearchOptions options;
  options.resolution = morvelt::Resolution{4.0, 0.2, 0.002};
  const morvelt::Analysis result = morvelt::find_peaks(counts.data(), counts.size(), options);
  for (const morvelt::Peak& peak : result.peaks) {
    std::printf("peak at channel %d, position %.3f, %.1f sd\n", peak.channel, peak.position,
                peak.significance);
  }
  return 0;
}
