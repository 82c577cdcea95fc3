#include "analysis/width_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "analysis/arguments.h"
#include "analysis/search_pass.h"

namespace morvelt::analysis {

namespace {

constexpr double fallback_fwhm = 4.0;

double polynomial(const std::vector<double>& c, double x) {
  double v = 0.0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * x + *it;
  return v;
}

// dE/dx of the energy calibration at file channel x.
double slope(const EnergyCalibration& e, double x) {
  double v = 0.0;
  for (std::size_t k = e.coefficients.size(); k-- > 1;) {
    v = v * x + static_cast<double>(k) * e.coefficients[k];
  }
  return v;
}

bool linear(const std::vector<double>& c) {
  for (std::size_t k = 2; k < c.size(); ++k) {
    if (c[k] != 0.0) return false;
  }
  return true;
}

// The file's FWHM calibration as peaks' FWHM in channels per array index;
// empty, with the reason in `why`, when it gives no usable width somewhere
// in the spectrum.
std::function<double(double)> file_width(const SpectrumView& s, std::string& why) {
  if (s.fwhm == nullptr || s.fwhm->coefficients.empty()) return {};
  const FwhmCalibration calibration = *s.fwhm;
  const double offset = s.first_channel;
  std::function<double(double)> f;
  if (!calibration.in_kev) {
    f = [calibration, offset](double x) {
      return polynomial(calibration.coefficients, x + offset);
    };
  } else {
    if (s.energy == nullptr) {
      why = "the file's FWHM calibration is in keV and the spectrum has no energy calibration";
      return {};
    }
    const EnergyCalibration energy = *s.energy;
    f = [calibration, energy, offset](double x) {
      const double e = energy.energy(x + offset);
      return polynomial(calibration.coefficients, e) / std::fabs(slope(energy, x + offset));
    };
  }
  // Files carry calibrations of other conventions too; one that gives widths
  // no spectrum of this length can have is not used.
  const double widest = std::min(max_kernel_width, 0.25 * static_cast<double>(s.length));
  for (std::size_t first = 0; first < s.length; first += segment_channels) {
    const double channel =
        std::min(static_cast<double>(first) + 63.5, static_cast<double>(s.length) - 1.0);
    const double w = f(channel);
    if (!(std::isfinite(w) && w >= min_peak_fwhm && w <= widest)) {
      why = "the file's FWHM calibration gives " + shown(w) + " channels at channel " +
            shown(channel + offset) + "; the width is estimated from the spectrum instead";
      return {};
    }
  }
  return f;
}

}  // namespace

void set_law(WidthPlan& plan) {
  const WidthChoice& c = plan.choice;
  if (c.fwhm_squared_terms > 0) {
    const double a = c.fwhm_squared[0];
    const double b = c.fwhm_squared_terms > 1 ? c.fwhm_squared[1] : 0.0;
    const double q = c.fwhm_squared_terms > 2 ? c.fwhm_squared[2] : 0.0;
    plan.fwhm_at = [a, b, q](double x) { return std::sqrt(a + b * x + q * (x * x)); };
    plan.constant = b == 0.0 && q == 0.0;
    return;
  }
  const Resolution m = c.fwhm;
  plan.fwhm_at = [m](double x) { return m.fwhm(x); };
  plan.constant = m.k1 == 0.0 && m.k2 == 0.0;
}

WidthPlan plan_width(const SpectrumView& s, const SearchOptions& options) {
  WidthPlan plan;
  if (options.fwhm) {
    const double f = *options.fwhm;
    plan.choice = {WidthSource::fwhm, {f, 0.0, 0.0}, 0, 0.0};
    plan.fwhm_at = [f](double) { return f; };
    return plan;
  }
  if (options.resolution) {
    const Resolution m = *options.resolution;
    plan.choice = {WidthSource::resolution, m, 0, 0.0};
    plan.fwhm_at = [m](double x) { return m.fwhm(x); };
    plan.constant = m.k1 == 0.0 && m.k2 == 0.0;
    return plan;
  }
  if (options.fwhm_kev) {
    if (s.energy == nullptr) {
      throw ArgumentError("fwhm_kev", "needs a spectrum with an energy calibration");
    }
    const double kev = *options.fwhm_kev;
    const EnergyCalibration energy = *s.energy;
    const double offset = s.first_channel;
    plan.fwhm_at = [kev, energy, offset](double x) {
      return kev / std::fabs(slope(energy, x + offset));
    };
    plan.constant = linear(energy.coefficients);
    const double at0 = plan.fwhm_at(0.0);
    plan.choice = {WidthSource::fwhm_kev, {at0, 0.0, 0.0}, 0, kev};
    if (!plan.constant) {
      // Described by the straight line through its values at both ends.
      const double last = std::max(1.0, static_cast<double>(s.length) - 1.0);
      plan.choice.fwhm.k2 = (plan.fwhm_at(last) - at0) / last;
    }
    return plan;
  }
  std::string why;
  if (std::function<double(double)> f = file_width(s, why)) {
    plan.fwhm_at = f;
    plan.constant = false;
    plan.choice.source = WidthSource::file_calibration;
    // Described by the straight line through its values at both ends.
    const double last = std::max(1.0, static_cast<double>(s.length) - 1.0);
    const double at0 = f(0.0);
    plan.choice.fwhm = {at0, 0.0, (f(last) - at0) / last};
    return plan;
  }
  plan.note = why;
  WidthChoice estimated;
  bool weak = false;
  if (estimate_width(s, options.sigma, estimated, weak)) {
    plan.choice = estimated;
    if (weak) {
      const std::string from_weak =
          "no strong isolated peak to estimate the width from: it is estimated from " +
          std::to_string(estimated.peaks_used) + " weak ones";
      plan.note = plan.note.empty() ? from_weak : plan.note + "; " + from_weak;
    }
  } else {
    plan.choice = {WidthSource::fallback, {fallback_fwhm, 0.0, 0.0}, 0, 0.0};
    const std::string fallback =
        "no strong isolated peak to estimate the width from: the search "
        "assumes " +
        shown(fallback_fwhm) + " channels";
    plan.note = plan.note.empty() ? fallback : plan.note + "; " + fallback;
  }
  set_law(plan);
  return plan;
}

std::vector<Segment> plan_segments(const WidthPlan& plan, int length,
                                   std::vector<ChannelRange>& unsearched) {
  std::vector<Segment> segments;
  auto usable = [](double f) {
    return std::isfinite(f) && f >= min_peak_fwhm && f <= max_kernel_width;
  };
  if (length == 0) return segments;
  if (plan.constant) {
    const double f = plan.fwhm_at(0.0);
    if (!usable(f)) {
      throw ArgumentError(plan.choice.source == WidthSource::resolution ? "resolution" : "fwhm",
                          "gives no width the library can use (" + shown(f) + " channels)");
    }
    segments.push_back({0, length, f});
    return segments;
  }
  for (int first = 0; first < length; first += segment_channels) {
    const int end = std::min(length, first + segment_channels);
    const double centre = 0.5 * (static_cast<double>(first) + static_cast<double>(end - 1));
    const double f = plan.fwhm_at(centre);
    if (!usable(f)) {
      if (!unsearched.empty() && unsearched.back().last == first - 1) {
        unsearched.back().last = end - 1;
      } else {
        unsearched.push_back({first, end - 1});
      }
      continue;
    }
    if (!segments.empty() && segments.back().end == first && segments.back().fwhm == f) {
      segments.back().end = end;
    } else {
      segments.push_back({first, end, f});
    }
  }
  if (segments.empty()) {
    throw ArgumentError(plan.choice.source == WidthSource::resolution ? "resolution" : "fwhm",
                        "gives no width the library can use anywhere in the spectrum");
  }
  return segments;
}

}  // namespace morvelt::analysis
