// Detection limits at energies asked for: the peak found there, else Currie's
// critical and detection limits from the continuum beside the window the peak
// would occupy.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/lab/lab_tuning.h"
#include "analysis/lab/peak_window.h"
#include "morvelt/lab.hpp"

namespace morvelt {

namespace {

using namespace analysis::lab;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The width model's FWHM at the file's channel x.
double model_fwhm(const WidthChoice& w, double x) {
  if (w.fwhm_squared_terms > 0) {
    double f2 = w.fwhm_squared[0] + w.fwhm_squared[1] * x;
    if (w.fwhm_squared_terms == 3) f2 += w.fwhm_squared[2] * (x * x);
    return f2 > 0.0 ? std::sqrt(f2) : nan;
  }
  return w.fwhm_scale * w.fwhm.fwhm(x);
}

}  // namespace

std::vector<DetectionLimit> detection_limits(const SpectrumView& spectrum, const Analysis& analysis,
                                             const std::vector<double>& energies_kev) {
  check_counts(spectrum.counts, spectrum.length);
  if (spectrum.energy == nullptr || !spectrum.energy->usable()) {
    throw ArgumentError("at", "needs an energy calibration (the file's or one fitted to lines)");
  }
  const int first = spectrum.first_channel;
  const int last = first + static_cast<int>(spectrum.length) - 1;
  const double live = spectrum.live_time.value_or(nan);
  const bool has_live = live > 0.0 && std::isfinite(live);
  // Currie's k for the critical limit is the search's own sigma: a peak of
  // the critical limit's area is just significant to the search.
  const double k_alpha = analysis.sigma;
  const double k_beta = detection_k;
  std::vector<DetectionLimit> out;
  for (double energy : energies_kev) {
    if (!(energy > 0.0) || !std::isfinite(energy)) {
      throw ArgumentError("at", "energies must be positive and finite");
    }
    DetectionLimit d;
    d.energy_kev = energy;
    d.channel = channel_at(*spectrum.energy, energy, first, last);
    if (!std::isfinite(d.channel)) {
      throw ArgumentError("at", "an energy outside the spectrum's calibrated range");
    }
    d.fwhm = model_fwhm(analysis.width, d.channel);
    if (!(d.fwhm > 0.0) || !std::isfinite(d.fwhm)) {
      throw ArgumentError("at", "no width model at the energy asked for");
    }
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < analysis.peaks.size(); ++k) {
      const Peak& p = analysis.peaks[k];
      const double off = std::fabs(p.position - d.channel);
      if (p.flag == Flag::none && off <= found_reach * d.fwhm && off < nearest) {
        nearest = off;
        d.found = true;
        d.peak = static_cast<int>(k);
      }
    }
    d.area = nan;
    d.area_sd = nan;
    if (d.found) {
      d.area = analysis.peaks[static_cast<std::size_t>(d.peak)].area;
      d.area_sd = analysis.peaks[static_cast<std::size_t>(d.peak)].area_sd;
    }

    // The window the peak would occupy, and a side window of as many
    // channels either side of it, clipped to the spectrum.
    const PeakWindow w = peak_window(spectrum, d.channel, d.fwhm);
    d.first = w.first;
    d.last = w.last;
    if (w.side_channels == 0)
      throw ArgumentError("at", "no channels beside the window for a continuum");
    d.continuum = w.continuum;
    d.continuum_variance = w.continuum_variance;
    // Under the null hypothesis the net counts' variance: the window's own
    // counts (about the continuum) plus the continuum estimate's.
    const double sigma0 = std::sqrt(std::max(d.continuum, 0.0) + d.continuum_variance);
    const double lc_window = k_alpha * sigma0;
    // L_D solves L_D = L_C + k_beta sqrt(sigma0^2 + L_D).
    const double ld_window =
        lc_window + 0.5 * k_beta * k_beta +
        k_beta * std::sqrt(0.25 * k_beta * k_beta + sigma0 * sigma0 + lc_window);
    // As full-peak areas: the window holds only part of the peak.
    const double fraction = w.fraction;
    d.critical_limit = lc_window / fraction;
    d.detection_limit = ld_window / fraction;
    d.critical_limit_cps = has_live ? d.critical_limit / live : nan;
    d.detection_limit_cps = has_live ? d.detection_limit / live : nan;
    d.area_cps = has_live ? d.area / live : nan;
    d.area_cps_sd = has_live ? d.area_sd / live : nan;
    out.push_back(d);
  }
  return out;
}

}  // namespace morvelt
