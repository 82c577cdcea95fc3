#include "core/kernel.h"

#include <cmath>

namespace morvelt::core {

namespace {

double kernel_scale(double w) { return 5.546 / w / w; }

}  // namespace

int kernel_half_width(double kernel_width) {
  const double w = kernel_width;
  // Negated test so that NaN is refused too.
  if (!(w > 0.0 && std::isfinite(w))) return no_kernel;
  if (!std::isfinite(kernel_scale(w))) return no_kernel;
  // Compare before converting: a huge 3*w must never reach the int conversion.
  const double reach = 3.0 * w;
  return reach >= static_cast<double>(max_half_width + 1) ? max_half_width
                                                          : static_cast<int>(reach);
}

int build_kernel(double kernel_width, double* kernel_table) {
  const int half_width = kernel_half_width(kernel_width);
  if (half_width == no_kernel) return no_kernel;
  const double c = kernel_scale(kernel_width);

  // Taps -j and +j get the same bits: (-j * c) * -j is (j * c) * j exactly,
  // since negation is exact, so one exp serves both.
  for (int j = 0; j <= half_width; ++j) {
    const double jd = static_cast<double>(j);
    const double t = (jd * c) * jd;
    const double gauss = std::exp(t * -0.5);
    const double curvature = (t - 1.0) * c;
    const double coefficient = gauss * curvature;
    kernel_table[half_width - j] = coefficient;
    kernel_table[half_width + j] = coefficient;
  }
  return half_width;
}

}  // namespace morvelt::core
