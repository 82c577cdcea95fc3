#include "readers/width_check.h"

#include <cmath>

namespace morvelt::readers {

std::string width_problem(const FwhmCalibration& fwhm) {
  for (double c : fwhm.coefficients) {
    if (!std::isfinite(c)) return "a coefficient is not finite";
  }
  return {};
}

}  // namespace morvelt::readers
