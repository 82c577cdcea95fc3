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
  std::vector<double> coefficients;  // c[0], c[1], ...

  double energy(double channel) const;  // keV at `channel`
  // Every coefficient finite and some coefficient of order one or more not
  // zero (files often carry all zeros for "not calibrated").
  bool usable() const;
};

// The peaks' FWHM as a polynomial, FWHM = c[0] + c[1] x + c[2] x^2 + ...:
// x a channel and FWHM in channels, or (in_kev) x an energy and FWHM in keV.
struct FwhmCalibration {
  std::vector<double> coefficients;  // c[0], c[1], ...
  bool in_kev = false;               // x and FWHM in keV, not channels

  // The polynomial at x, evaluated as EnergyCalibration::energy is.
  double width(double x) const;
};

// A spectrum that owns its counts, as a reader returns it.
struct Spectrum {
  std::vector<double> counts;               // one value per channel
  int first_channel = 0;                    // the file's number for counts[0]
  std::optional<EnergyCalibration> energy;  // none: uncalibrated
  std::string energy_source;  // which of the file's calibrations: "$ENER_FIT", "$MCA_CAL", ...
  std::optional<FwhmCalibration> fwhm;  // none: no width calibration
  std::optional<double> live_time;      // seconds
  std::optional<double> real_time;      // seconds
  std::string detector;                 // the detector's name where the file gives one
  // When the measurement started, where the file says: ISO 8601,
  // "2012-09-17T13:41:07", with the file's fraction of a second and zone
  // ("Z", "+01:00") where it gives them; empty when unknown.
  std::string start_time;
  std::string format;  // the reader: "text", "spe", "chn", "n42", "mca", "iec", "pcf", "spc", "cnf"
  std::vector<std::string> warnings;  // what the reader noticed but could read past
};

// Counts the caller owns, with what is known about them; nothing is copied.
struct SpectrumView {
  const double* counts = nullptr;             // `length` values
  std::size_t length = 0;                     // channels
  int first_channel = 0;                      // the file's number for counts[0]
  const EnergyCalibration* energy = nullptr;  // null: uncalibrated
  const FwhmCalibration* fwhm = nullptr;      // null: no width calibration
  std::optional<double> live_time;            // seconds
  std::optional<double> real_time;            // seconds
};

SpectrumView view(const Spectrum& spectrum);  // a view of `spectrum`, valid while it lives

}  // namespace morvelt

#endif  // MORVELT_SPECTRUM_HPP
