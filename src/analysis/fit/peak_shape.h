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

// The same with the reciprocals of sd and of sd times fwhm_per_sd given:
// the fit's derivatives, which only steer its steps, without a division per
// channel. The share itself is the same to the bit.
inline ChannelShare share_between(const Edge& lower, const Edge& upper, double per_sd,
                                  double per_sd_fwhm) {
  const double value = upper.cdf - lower.cdf;
  const double d_position = -(upper.density - lower.density) * per_sd;
  const double d_fwhm = -(upper.u * upper.density - lower.u * lower.density) * per_sd_fwhm;
  return {value, d_position, d_fwhm};
}

// The low-energy tail of a semiconductor's peak: the Gaussian convolved
// with an exponential of length `length` on its low side, unit area, read
// at the channel's centre (smooth enough there for tails a channel or more
// long). Derivatives by the position, the FWHM and the length.
struct TailShare {
  double value;
  double d_position;
  double d_fwhm;
  double d_length;
};

inline TailShare tail_at(double channel, double position, double sd, double length) {
  constexpr double inv_sqrt2 = 0.70710678118654752440;
  constexpr double two_over_sqrt_pi = 1.12837916709551257390;
  const double d = channel - position;
  const double w = (d / sd + sd / length) * inv_sqrt2;
  // Beyond w = 26 erfc is below 1e-296: nothing, and exp(z) below could overflow.
  if (w > 26.0) return {0.0, 0.0, 0.0, 0.0};
  const double z = d / length + sd * sd / (2.0 * length * length);
  const double ez = std::exp(z);
  const double tail = ez * std::erfc(w);
  // exp(z) exp(-w^2) = exp(-d^2 / 2 sd^2), without the overflow.
  const double gauss = two_over_sqrt_pi * std::exp(-0.5 * (d / sd) * (d / sd));
  const double scale = 0.5 / length;
  const double by_d = tail / length - gauss * inv_sqrt2 / sd;
  const double by_sd =
      tail * sd / (length * length) - gauss * (-d / (sd * sd) + 1.0 / length) * inv_sqrt2;
  const double by_length = tail * (-d / (length * length) - sd * sd / (length * length * length)) +
                           gauss * inv_sqrt2 * sd / (length * length);
  return {scale * tail, -scale * by_d, scale * by_sd / fwhm_per_sd,
          scale * by_length - scale * tail / length};
}

}  // namespace morvelt::analysis::fit

#endif  // MORVELT_ANALYSIS_FIT_PEAK_SHAPE_H
