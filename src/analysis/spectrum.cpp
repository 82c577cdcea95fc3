#include "morvelt/spectrum.hpp"

#include <cmath>

namespace morvelt {

double EnergyCalibration::energy(double channel) const {
  // Horner from the highest order down.
  double e = 0.0;
  for (auto it = coefficients.rbegin(); it != coefficients.rend(); ++it) e = e * channel + *it;
  return e;
}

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
