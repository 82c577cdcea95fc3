#include "simulate/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "simulate/random.h"

namespace morvelt::tools {

namespace {

struct Model {
  double full_scale_kev;  // energy of the last channel
  // FWHM in keV = a + b sqrt(E) + c E
  double a, b, c;
  double compton_ratio;  // Compton continuum counts per photopeak count
  double continuum;      // falling continuum, counts per keV at 0 keV
  double continuum_scale_kev;
  double flat;                                   // counts per keV everywhere
  std::vector<std::pair<double, double>> lines;  // energy in keV, area
};

Model model(Detector detector) {
  if (detector == Detector::nai) {
    return {3000.0,
            6.0,
            1.6,
            0.0,
            1.2,
            400.0,
            350.0,
            2.0,
            {{122.1, 60000.0},
             {356.0, 40000.0},
             {661.7, 90000.0},
             {1173.2, 30000.0},
             {1332.5, 27000.0},
             {1460.8, 15000.0},
             {2614.5, 9000.0}}};
  }
  return {2048.0,
          0.8,
          0.03,
          0.0002,
          3.0,
          300.0,
          250.0,
          1.5,
          {{121.8, 30000.0},
           {344.3, 20000.0},
           {511.0, 6000.0},
           {661.7, 25000.0},
           {778.9, 5000.0},
           {1173.2, 12000.0},
           {1332.5, 11000.0},
           {1460.8, 4000.0}}};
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
    expected[i] = (m.continuum * std::exp(-e / m.continuum_scale_kev) + m.flat) * g;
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
  std::snprintf(line, sizeof line, "# %.6g keV per channel (channel i at i * %.6g keV)\n",
                sim.kev_per_channel, sim.kev_per_channel);
  out << line;
  std::snprintf(line, sizeof line,
                "# resolution %.6g,%.6g,%.6g (FWHM in channels = k0 + k1 sqrt(x) + k2 x)\n",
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
