// A spectrum as the readers hand it over and the analysis layer takes it:
// counts per channel and what the file says about them.
#ifndef MORVELT_SPECTRUM_HPP
#define MORVELT_SPECTRUM_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvelt {

// Energy in keV as a polynomial in the file's channel number:
// E = c[0] + c[1] x + c[2] x^2 + ...
struct EnergyCalibration {
  std::vector<double> coefficients;

  double energy(double channel) const;
  // Every coefficient finite and some coefficient of order one or more not
  // zero (files often carry all zeros for "not calibrated").
  bool usable() const;
};

// The peaks' FWHM as a polynomial, FWHM = c[0] + c[1] x + c[2] x^2 + ...:
// x a channel and FWHM in channels, or (in_kev) x an energy and FWHM in keV.
struct FwhmCalibration {
  std::vector<double> coefficients;
  bool in_kev = false;

  // The polynomial at x, evaluated as EnergyCalibration::energy is.
  double width(double x) const;
};

struct Spectrum {
  std::vector<double> counts;
  int first_channel = 0;  // the file's number for counts[0]
  std::optional<EnergyCalibration> energy;
  std::string energy_source;  // which of the file's calibrations: "$ENER_FIT", "$MCA_CAL", ...
  std::optional<FwhmCalibration> fwhm;
  std::optional<double> live_time;  // seconds
  std::optional<double> real_time;  // seconds
  std::string detector;             // the detector's name where the file gives one
  std::string format;               // "text", "spe", "chn" or "n42"
  std::vector<std::string> warnings;
};

// Counts the caller owns, with what is known about them; nothing is copied.
struct SpectrumView {
  const double* counts = nullptr;
  std::size_t length = 0;
  int first_channel = 0;
  const EnergyCalibration* energy = nullptr;  // null: uncalibrated
  const FwhmCalibration* fwhm = nullptr;      // null: no width calibration
  std::optional<double> live_time;            // seconds
  std::optional<double> real_time;            // seconds
};

SpectrumView view(const Spectrum& spectrum);

}  // namespace morvelt

#endif  // MORVELT_SPECTRUM_HPP
