// The spectrum types' few rules: the calibrations' polynomial, when an
// energy calibration is usable, and the view of a spectrum.
#include "morvelt/spectrum.hpp"

#include <cmath>
#include <vector>

namespace morvelt {

namespace {

// The calibrations' one polynomial: Horner from the highest order down.
double polynomial(const std::vector<double>& coefficients, double x) {
  double v = 0.0;
  for (auto it = coefficients.rbegin(); it != coefficients.rend(); ++it) v = v * x + *it;
  return v;
}

}  // namespace

double EnergyCalibration::energy(double channel) const { return polynomial(coefficients, channel); }

double FwhmCalibration::width(double x) const { return polynomial(coefficients, x); }

bool EnergyCalibration::usable() const {
  bool slope = false;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const double c = coefficients[i];
    if (!std::isfinite(c)) return false;
    if (i > 0 && c != 0.0) slope = true;
  }
  return slope;
}

SpectrumView view(const Spectrum& spectrum) {
  SpectrumView v;
  v.counts = spectrum.counts.data();
  v.length = spectrum.counts.size();
  v.first_channel = spectrum.first_channel;
  v.energy = spectrum.energy && spectrum.energy->usable() ? &*spectrum.energy : nullptr;
  v.fwhm = spectrum.fwhm ? &*spectrum.fwhm : nullptr;
  v.live_time = spectrum.live_time;
  v.real_time = spectrum.real_time;
  return v;
}

}  // namespace morvelt
