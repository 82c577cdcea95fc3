#include "core/kernel.h"

#include <cmath>

namespace morvelt::core {

int build_kernel(double kernel_width, double* kernel_table) {
  const double w = kernel_width;
  // Negated test so that NaN is refused too.
  if (!(w > 0.0 && std::isfinite(w))) return no_kernel;
  const double c = 5.546 / w / w;
  if (!std::isfinite(c)) return no_kernel;

  // Compare before converting: a huge 3*w must never reach the int conversion.
  const double reach = 3.0 * w;
  const int half_width =
      reach >= static_cast<double>(max_half_width + 1) ? max_half_width : static_cast<int>(reach);

  for (int j = -half_width; j <= half_width; ++j) {
    const double jd = static_cast<double>(j);
    const double t = (jd * c) * jd;
    const double gauss = std::exp(t * -0.5);
    const double curvature = (t - 1.0) * c;
    kernel_table[half_width + j] = gauss * curvature;
  }
  return half_width;
}

}  // namespace morvelt::core
