// A peak as the counts show it: a Gaussian of unit area integrated over each
// channel (channel i covers i - 0.5 ... i + 0.5), with its derivatives by
// position and by FWHM for the fit. Neighbouring channels share an edge, so
// the normal distribution is evaluated once per edge, not twice per channel.
#ifndef MORVELT_ANALYSIS_FIT_PEAK_SHAPE_H
#define MORVELT_ANALYSIS_FIT_PEAK_SHAPE_H

#include <cmath>

namespace morvelt::analysis::fit {

inline constexpr double fwhm_per_sd = 2.3548200450309493;  // 2 sqrt(2 ln 2)

// The standard normal distribution and density at one channel edge, in the
// peak's standard deviations from its centre.
struct Edge {
  double cdf;
  double density;
  double u;
};

inline Edge edge_at(double edge, double position, double sd) {
  constexpr double inv_sqrt2 = 0.70710678118654752440;
  constexpr double inv_sqrt_2pi = 0.39894228040143267794;
  const double u = (edge - position) / sd;
  return {0.5 * std::erfc(-u * inv_sqrt2), inv_sqrt_2pi * std::exp(-0.5 * u * u), u};
}

// One channel's share of the peak between two consecutive edges, and its
// derivatives by the position and by the FWHM.
struct ChannelShare {
  double value;
  double d_position;
  double d_fwhm;
};

inline ChannelShare share_between(const Edge& lower, const Edge& upper, double sd) {
  const double value = upper.cdf - lower.cdf;
  const double d_position = -(upper.density - lower.density) / sd;
  const double d_sd = -(upper.u * upper.density - lower.u * lower.density) / sd;
  return {value, d_position, d_sd / fwhm_per_sd};
}

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_PEAK_SHAPE_H
