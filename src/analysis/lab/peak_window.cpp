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
  const int first = spectrum.first_channel;
  const int last = first + static_cast<int>(spectrum.length) - 1;
  PeakWindow w;
  const double half = limit_half_window * fwhm;
  w.first = std::max(first, static_cast<int>(std::lround(channel - half)));
  w.last = std::min(last, static_cast<int>(std::lround(channel + half)));
  for (int c = w.first; c <= w.last; ++c) {
    w.gross += spectrum.counts[static_cast<std::size_t>(c - first)];
  }
  const int n = w.last - w.first + 1;
  const int m = std::max(1, static_cast<int>(std::lround(side_window_ratio * n)));
  double side = 0.0;
  for (int c = w.first - m; c <= w.last + m; ++c) {
    if (c >= w.first && c <= w.last) continue;
    if (c < first || c > last) continue;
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
