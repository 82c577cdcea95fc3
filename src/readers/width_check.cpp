#include "readers/width_check.h"

#include <cmath>
#include <cstdio>

namespace morvelt::readers {

std::string width_problem(const FwhmCalibration& fwhm, const Spectrum& spectrum) {
  for (double c : fwhm.coefficients) {
    if (!std::isfinite(c)) return "a coefficient is not finite";
  }
  if (fwhm.in_kev || spectrum.counts.empty()) return {};
  const auto channels = static_cast<double>(spectrum.counts.size());
  constexpr int samples = 64;
  for (int k = 0; k <= samples; ++k) {
    const double x = spectrum.first_channel + (channels - 1.0) * k / samples;
    double width = 0.0;
    for (auto it = fwhm.coefficients.rbegin(); it != fwhm.coefficients.rend(); ++it) {
      width = width * x + *it;
    }
    if (!(width > 0.0 && width < channels)) {
      char what[120];
      (void)std::snprintf(what, sizeof what,
                          "not a width in channels (%.6g at channel %.0f of %.0f channels)", width,
                          x, channels);
      return what;
    }
  }
  return {};
}

}  // namespace morvelt::readers
