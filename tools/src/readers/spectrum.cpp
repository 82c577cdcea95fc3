#include "readers/spectrum.h"

#include <cmath>

namespace morvelt::tools {

double EnergyCalibration::energy(double channel) const {
  // Horner from the highest order down.
  double e = 0.0;
  for (auto it = coefficients.rbegin(); it != coefficients.rend(); ++it) e = e * channel + *it;
  return e;
}

bool usable(const EnergyCalibration& calibration) {
  bool slope = false;
  for (std::size_t i = 0; i < calibration.coefficients.size(); ++i) {
    const double c = calibration.coefficients[i];
    if (!std::isfinite(c)) return false;
    if (i > 0 && c != 0.0) slope = true;
  }
  return slope;
}

}  // namespace morvelt::tools
