#include "simulate/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "simulate/random.h"

namespace morvelt::tools {

namespace {

struct Model {
  double full_scale_kev = 0.0;  // energy of the last channel
  // FWHM in keV = a + b sqrt(E) + c E
  double a = 0.0, b = 0.0, c = 0.0;
  double compton_ratio = 0.0;  // Compton continuum counts per photopeak count
  // Continuum in counts per keV: two falling exponentials and a floor, cut
  // off below the discriminator threshold.
  double steep = 0.0, steep_kev = 1.0;
  double shallow = 0.0, shallow_kev = 1.0;
  double floor = 0.0;
  double threshold_kev = 1.0;
  std::vector<std::pair<double, double>> lines;  // energy in keV, area
};

Model model(Detector detector) {
  Model m;
  if (detector == Detector::nai) {
    m.full_scale_kev = 3000.0;
    m.a = 6.0;
    m.b = 1.6;
    m.compton_ratio = 1.2;
    m.steep = 2000.0;
    m.steep_kev = 80.0;
    m.shallow = 200.0;
    m.shallow_kev = 600.0;
    m.floor = 1.0;
    m.threshold_kev = 25.0;
    m.lines = {{122.1, 60000.0},  {356.0, 40000.0},  {661.7, 90000.0}, {1173.2, 30000.0},
               {1332.5, 27000.0}, {1460.8, 15000.0}, {2614.5, 9000.0}};
    return m;
  }
  m.full_scale_kev = 2048.0;
  m.a = 0.8;
  m.b = 0.03;
  m.c = 0.0002;
  m.compton_ratio = 1.5;
  m.steep = 4000.0;
  m.steep_kev = 60.0;
  m.shallow = 150.0;
  m.shallow_kev = 500.0;
  m.floor = 0.5;
  m.threshold_kev = 8.0;
  m.lines = {{121.8, 30000.0}, {344.3, 20000.0},  {511.0, 6000.0},   {661.7, 25000.0},
             {778.9, 5000.0},  {1173.2, 12000.0}, {1332.5, 11000.0}, {1460.8, 4000.0}};
  return m;
}

double gaussian_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

const char* detector_name(Detector detector) { return detector == Detector::nai ? "nai" : "hpge"; }

Simulation simulate(Detector detector, int channels, std::uint64_t seed) {
  if (channels < kMinSimulatedChannels || channels > kMaxSimulatedChannels) {
    throw std::invalid_argument("channels must be from " + std::to_string(kMinSimulatedChannels) +
                                " to " + std::to_string(kMaxSimulatedChannels));
  }
  const Model m = model(detector);
  Simulation sim{detector, channels, seed, 0.0, {}, {}, {}};
  const double g = m.full_scale_kev / static_cast<double>(channels);
  sim.kev_per_channel = g;
  // FWHM in channels as a function of the channel x: a/g + b/sqrt(g) sqrt(x) + c x.
  sim.resolution = {m.a / g, m.b / std::sqrt(g), m.c};
  auto fwhm_channels = [&](double x) {
    return (std::sqrt(x) * sim.resolution.k1 + sim.resolution.k0) + sim.resolution.k2 * x;
  };

  const std::size_t n = static_cast<std::size_t>(channels);
  std::vector<double> expected(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double e = static_cast<double>(i) * g;
    const double continuum =
        m.steep * std::exp(-e / m.steep_kev) + m.shallow * std::exp(-e / m.shallow_kev) + m.floor;
    const double cut = 1.0 - std::exp(-(e / m.threshold_kev) * (e / m.threshold_kev));
    expected[i] = continuum * cut * g;
  }
  for (const auto& [energy, area] : m.lines) {
    const double centre = energy / g;
    const double fwhm = fwhm_channels(centre);
    if (centre < 3.0 * fwhm || centre > static_cast<double>(channels) - 1.0 - 3.0 * fwhm) continue;
    sim.lines.push_back({energy, centre, fwhm, area});
    const double sigma = fwhm / 2.3548;
    // Compton continuum up to the edge, rising towards it, its edge blurred
    // by the resolution.
    const double r = energy / 511.0;
    const double edge_kev = energy * (2.0 * r / (1.0 + 2.0 * r));
    const double edge = edge_kev / g;
    const double level = m.compton_ratio * area / edge / 1.3;  // per channel; 1.3 = mean shape
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i);
      const double shape = 1.0 + 0.6 * (x / edge) * (x / edge);
      expected[i] += level * shape * 0.5 * std::erfc((x - edge) / (sigma * std::sqrt(2.0)));
    }
    // The line itself, integrated over each channel.
    const auto lo = static_cast<std::size_t>(std::max(0.0, std::floor(centre - 8.0 * sigma)));
    const auto hi = static_cast<std::size_t>(
        std::min(static_cast<double>(channels - 1), std::ceil(centre + 8.0 * sigma)));
    for (std::size_t i = lo; i <= hi; ++i) {
      const double x = static_cast<double>(i);
      expected[i] += area * (gaussian_cdf((x + 0.5 - centre) / sigma) -
                             gaussian_cdf((x - 0.5 - centre) / sigma));
    }
  }
  Random random(seed);
  sim.counts.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    sim.counts[i] = static_cast<double>(random.poisson(expected[i]));
  }
  return sim;
}

void write_simulation(std::ostream& out, const Simulation& sim) {
  char line[200];
  out << "# morvelt simulate: " << detector_name(sim.detector) << " detector, " << sim.channels
      << " channels, seed " << sim.seed << "\n";
  std::snprintf(line, sizeof line, "# energy_calibration_kev: 0 %.17g\n", sim.kev_per_channel);
  out << line;
  // The peaks' own FWHM, which is what `morvelt peaks --resolution` takes.
  std::snprintf(line, sizeof line,
                "# resolution %.9g,%.9g,%.9g (the peaks' FWHM in channels = k0 + k1 sqrt(x) + "
                "k2 x; give it to morvelt peaks --resolution as is)\n",
                sim.resolution.k0, sim.resolution.k1, sim.resolution.k2);
  out << line;
  out << "# true lines: channel fwhm_channels area energy_kev\n";
  for (const SimulatedLine& l : sim.lines) {
    std::snprintf(line, sizeof line, "# line %.3f %.3f %.0f %.1f\n", l.channel, l.fwhm, l.area,
                  l.energy_kev);
    out << line;
  }
  for (double c : sim.counts) {
    std::snprintf(line, sizeof line, "%.0f\n", c);
    out << line;
  }
}

}  // namespace morvelt::tools
