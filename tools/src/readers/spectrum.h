// A spectrum as the readers hand it over: counts per channel, where channel 0
// of the file sits, and an energy calibration when the file has a usable one.
#ifndef MORVELT_TOOLS_SPECTRUM_H
#define MORVELT_TOOLS_SPECTRUM_H

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvelt::tools {

// Energy in keV as a polynomial in the channel number:
// E = c[0] + c[1] x + c[2] x^2 + ...
struct EnergyCalibration {
  std::vector<double> coefficients;

  double energy(double channel) const;
};

// A calibration is usable when every coefficient is finite and some
// coefficient of order one or more is not zero (files often carry all zeros
// for "not calibrated").
bool usable(const EnergyCalibration& calibration);

struct Spectrum {
  std::vector<double> counts;
  int first_channel = 0;  // the file's number for counts[0]
  std::optional<EnergyCalibration> calibration;
  std::string format;    // "text", "spe", "chn" or "n42"
  std::string detector;  // the N42 spectrum chosen, empty elsewhere
  std::vector<std::string> warnings;
};

// What a reader throws for input it cannot take. The message is one line
// saying where (line, byte offset) and what is wrong, without the file name:
// the caller knows the name and puts it in front.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits the readers share.
// Spectra are searched with an int channel count.
inline constexpr std::size_t kMaxChannels = 2147483647;
// Zero runs cost no bytes in the file but eight in memory per channel; past
// this a run is taken as corrupt rather than allocated.
inline constexpr std::size_t kMaxExpandedChannels = std::size_t{1} << 24;
// Files past this size are refused before they are read.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SPECTRUM_H
