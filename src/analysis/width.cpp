// The peaks' width as the options and the results describe it.
#include <cstdio>
#include <string>

#include "analysis/library_core.h"
#include "analysis/tuning.h"
#include "morvelt/analysis.hpp"

namespace morvelt {

double Resolution::fwhm(double channel) const {
  const double coefficients[3] = {k0, k1, k2};
  return core::modelled_fwhm(coefficients, channel);
}

double kernel_width_for(double peak_fwhm) { return analysis::detection.width(peak_fwhm); }

const char* width_source_name(WidthSource source) {
  switch (source) {
    case WidthSource::fwhm:
      return "fwhm";
    case WidthSource::fwhm_kev:
      return "fwhm_kev";
    case WidthSource::resolution:
      return "resolution";
    case WidthSource::file_calibration:
      return "file calibration";
    case WidthSource::estimated:
      return "estimated";
    case WidthSource::fallback:
      return "default";
    case WidthSource::kernel_width:
      return "kernel_width";
    case WidthSource::library_resolution:
      return "library_resolution";
    case WidthSource::fitted:
      return "fitted";
  }
  return "";
}

std::string WidthChoice::describe() const {
  char text[160];
  const bool one_width = fwhm.k1 == 0.0 && fwhm.k2 == 0.0;
  const char* what = source == WidthSource::kernel_width         ? "kernel width"
                     : source == WidthSource::library_resolution ? "library resolution"
                                                                 : "fwhm";
  char law[120] = "";
  if (fwhm_squared_terms == 3) {
    (void)std::snprintf(law, sizeof law, "fwhm^2 %.4g + %.4g x + %.4g x^2 channels^2",
                        fwhm_squared[0], fwhm_squared[1], fwhm_squared[2]);
  } else if (fwhm_squared_terms > 0) {
    (void)std::snprintf(law, sizeof law, "fwhm^2 %.4g + %.4g x channels^2", fwhm_squared[0],
                        fwhm_squared[1]);
  }
  const bool law_is_the_width =
      (source == WidthSource::fitted || source == WidthSource::estimated) && fwhm_squared_terms > 0;
  if (law_is_the_width) {
    (void)std::snprintf(text, sizeof text, "%s", law);
  } else if (source == WidthSource::fitted && one_width) {
    (void)std::snprintf(text, sizeof text, "fwhm %.4g channels", fwhm_scale * fwhm.k0);
  } else if (source == WidthSource::fitted) {
    (void)std::snprintf(text, sizeof text, "fwhm %.4g x (%.4g + %.4g sqrt(x) + %.4g x) channels",
                        fwhm_scale, fwhm.k0, fwhm.k1, fwhm.k2);
  } else if (one_width) {
    (void)std::snprintf(text, sizeof text, "%s %.4g channels", what, fwhm.k0);
  } else {
    (void)std::snprintf(text, sizeof text, "%s %.4g + %.4g sqrt(x) + %.4g x channels", what,
                        fwhm.k0, fwhm.k1, fwhm.k2);
  }
  std::string out = text;
  switch (source) {
    case WidthSource::file_calibration:
      out += " (from the file's FWHM calibration)";
      break;
    case WidthSource::estimated:
      out += " (estimated from " + std::to_string(peaks_used) + " peaks)";
      break;
    case WidthSource::fallback:
      out += " (default: no peak to estimate the width from)";
      break;
    case WidthSource::fwhm_kev: {
      char given[48];
      (void)std::snprintf(given, sizeof given, " (%.4g keV)", kev);
      out += given;
      break;
    }
    case WidthSource::kernel_width:
    case WidthSource::library_resolution:
      out += " (the library's exact call)";
      break;
    case WidthSource::fitted:
      // Isolated lines, and for an automatic width the weak ones and the
      // members of multiplets too.
      out += " (fitted to " + std::to_string(peaks_used) + " peak" + (peaks_used == 1 ? "" : "s") +
             ")";
      break;
    default:
      break;
  }
  if (fwhm_squared_kev_terms > 0) {
    char kev_law[120];
    if (fwhm_squared_kev_terms == 3) {
      (void)std::snprintf(kev_law, sizeof kev_law, "; in keV fwhm^2 %.4g + %.4g E + %.4g E^2 keV^2",
                          fwhm_squared_kev[0], fwhm_squared_kev[1], fwhm_squared_kev[2]);
    } else {
      (void)std::snprintf(kev_law, sizeof kev_law, "; in keV fwhm^2 %.4g + %.4g E keV^2",
                          fwhm_squared_kev[0], fwhm_squared_kev[1]);
    }
    out += kev_law;
  }
  if (!fit_note.empty()) out += "; " + fit_note;
  if (!set_aside.empty()) out += "; " + set_aside;
  if (!law_is_the_width && fwhm_squared_terms > 0) {
    out += std::string("; measured with ") + law;
  }
  return out;
}

}  // namespace morvelt
