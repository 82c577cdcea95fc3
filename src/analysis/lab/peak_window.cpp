#include "analysis/lab/peak_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/lab/lab_tuning.h"

namespace morvelt::analysis::lab {

namespace {

// The fraction of a Gaussian of this FWHM at `centre` that falls in the
// channels first ... last (each channel c spanning c - 0.5 ... c + 0.5).
double window_fraction(double centre, double fwhm, int first, int last) {
  const double scale = fwhm / 2.3548200450309493 * std::sqrt(2.0);
  return 0.5 * (std::erf((last + 0.5 - centre) / scale) - std::erf((first - 0.5 - centre) / scale));
}

}  // namespace

double channel_at(const EnergyCalibration& calibration, double energy, double lo, double hi) {
  const double e_lo = calibration.energy(lo);
  const double e_hi = calibration.energy(hi);
  if (!(e_hi > e_lo) || !(energy >= e_lo) || !(energy <= e_hi)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  for (int k = 0; k < 200 && hi - lo > 1e-9; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (calibration.energy(mid) < energy) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

PeakWindow peak_window(const SpectrumView& spectrum, double channel, double fwhm) {
  // Channel numbers as long long: the last may be INT_MAX, and a window
  // reaches past it.
  const long long first = spectrum.first_channel;
  const long long last = first + static_cast<long long>(spectrum.length) - 1;
  PeakWindow w;
  const double half = limit_half_window * fwhm;
  // Clipped before rounding, so that no width rounds outside a long.
  const double lo = std::max(static_cast<double>(first), channel - half);
  const double hi = std::min(static_cast<double>(last), channel + half);
  const long long from = std::lround(lo);
  const long long to = std::lround(hi);
  w.first = static_cast<int>(from);
  w.last = static_cast<int>(to);
  if (to < from) return w;  // a channel off the spectrum: no window, no continuum
  for (long long c = from; c <= to; ++c) {
    w.gross += spectrum.counts[static_cast<std::size_t>(c - first)];
  }
  const long long n = to - from + 1;
  const long long m = std::max(1LL, std::llround(side_window_ratio * static_cast<double>(n)));
  double side = 0.0;
  for (long long c = std::max(first, from - m); c < from; ++c) {
    side += spectrum.counts[static_cast<std::size_t>(c - first)];
    ++w.side_channels;
  }
  for (long long c = to + 1; c <= std::min(last, to + m); ++c) {
    side += spectrum.counts[static_cast<std::size_t>(c - first)];
    ++w.side_channels;
  }
  w.fraction = window_fraction(channel, fwhm, w.first, w.last);
  if (w.side_channels == 0) return w;
  const double ratio = static_cast<double>(n) / w.side_channels;
  w.continuum = ratio * side;
  // Poisson variance of the side counts, scaled to the window.
  w.continuum_variance = ratio * ratio * std::max(side, 0.0);
  return w;
}

}  // namespace morvelt::analysis::lab
