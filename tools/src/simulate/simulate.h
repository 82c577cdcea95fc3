// Synthetic gamma-ray spectra for demos and tests: a falling continuum, a
// Compton continuum with its edge for every line, Gaussian lines, and
// Poisson noise on every channel. The same detector, channel count and seed
// give the same spectrum.
#ifndef MORVELT_TOOLS_SIMULATE_H
#define MORVELT_TOOLS_SIMULATE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "morvelt.hpp"

namespace morvelt::tools {

enum class Detector { hpge, nai };

struct SimulatedLine {
  double energy_kev;
  double channel;  // true centre; channel i's centre is i
  double fwhm;     // in channels
  double area;     // expected counts in the line
};

struct Simulation {
  Detector detector;
  int channels;
  std::uint64_t seed;
  double kev_per_channel;
  morvelt::Resolution resolution;  // FWHM in channels, as --resolution takes it
  std::vector<SimulatedLine> lines;
  std::vector<double> counts;
};

inline constexpr int min_simulated_channels = 256;
inline constexpr int max_simulated_channels = 1 << 20;

// channels must lie in [min_simulated_channels, max_simulated_channels].
Simulation simulate(Detector detector, int channels, std::uint64_t seed);

// The plain text format the readers take: '#' comment lines describing the
// simulation, one "# line ..." comment per true line, then one count per line.
void write_simulation(std::ostream& out, const Simulation& simulation);

const char* detector_name(Detector detector);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SIMULATE_H
