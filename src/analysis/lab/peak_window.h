// The window a peak would occupy and the continuum under it from the
// channels beside it: how the lab functions measure counts where the search
// reported no peak (detection limits, a background's line under a sample's).
#ifndef MORVELT_ANALYSIS_LAB_PEAK_WINDOW_H
#define MORVELT_ANALYSIS_LAB_PEAK_WINDOW_H

#include "morvelt/spectrum.hpp"

namespace morvelt::analysis::lab {

struct PeakWindow {
  int first = 0;  // the file's numbering, both included
  int last = 0;
  double gross = 0.0;               // the window's counts
  double continuum = 0.0;           // the continuum under it, from the side windows
  double continuum_variance = 0.0;  // that estimate's variance
  double fraction = 0.0;            // of a Gaussian's area the window holds
  int side_channels = 0;            // 0: no continuum could be taken
};

// The channels within limit_half_window FWHM of `channel` (clipped to the
// spectrum) and side windows of side_window_ratio as many either side. The
// channel must lie in the spectrum and the FWHM be positive.
PeakWindow peak_window(const SpectrumView& spectrum, double channel, double fwhm);

// The channel (file numbering) where `calibration` gives `energy`, searched
// by bisection over lo ... hi, where the calibration must rise; NaN outside.
double channel_at(const EnergyCalibration& calibration, double energy, double lo, double hi);

}  // namespace morvelt::analysis::lab

#endif  // MORVELT_ANALYSIS_LAB_PEAK_WINDOW_H
