#include "output/summary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace morvelt::tools {

std::string shortest(double value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string formatted(const char* format, double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  (void)std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string describe_energy(const FileResult& result) {
  const morvelt::Spectrum& s = result.spectrum;
  const std::string option =
      std::string("--calibration ") + morvelt::readers::energy_choice_name(result.calibration);
  if (!s.energy) {
    if (result.calibration == morvelt::readers::EnergyChoice::none) return "none (" + option + ")";
    return "none in the file";
  }
  std::string text = "E =";
  const std::vector<double>& c = s.energy->coefficients;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (k > 0) text += " +";
    text += " " + formatted("%.9g", c[k]);
    if (k == 1) text += " x";
    if (k > 1) text += " x^" + std::to_string(k);
  }
  text += " keV (";
  text += s.energy_source.empty() ? "the file's" : s.energy_source;
  return text + "; " + option + ")";
}

std::string describe_flagged(const morvelt::Analysis& analysis) {
  std::string text;
  for (int f = 1; f < morvelt::flag_count; ++f) {
    if (analysis.flagged[f] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(analysis.flagged[f]) + " " +
            morvelt::flag_name(static_cast<morvelt::Flag>(f));
  }
  return text.empty() ? "none" : text;
}

double dead_time_percent(const morvelt::Analysis& analysis) {
  const double live = analysis.live_time_s;
  const double real = analysis.real_time_s;
  if (!(std::isfinite(live) && std::isfinite(real) && real > 0.0 && live >= 0.0 && live <= real)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return 100.0 * (real - live) / real;
}

std::string describe_times(const morvelt::Analysis& analysis) {
  auto seconds = [](double s) { return std::isfinite(s) ? formatted("%g", s) + " s" : "unknown"; };
  const double dead = dead_time_percent(analysis);
  return "live time " + seconds(analysis.live_time_s) + ", real time " +
         seconds(analysis.real_time_s) + ", dead time " +
         (std::isfinite(dead) ? formatted("%.3g", dead) + " %" : "unknown");
}

std::string describe_background(const FileResult& result) {
  if (!result.background) return "background: none";
  const std::size_t only = result.background->background_only.size();
  return "background: " + result.background_name + ", live-time ratio " +
         formatted("%.6g", result.background->live_time_ratio) + " (its areas scaled by it), " +
         std::to_string(only) + (only == 1 ? " line" : " lines") + " only in the background";
}

std::string describe_background_line(const morvelt::BackgroundLine& line) {
  return "only in the background: position " + formatted("%.3f", line.position) + ", energy_kev " +
         formatted("%.3f", line.energy_kev) + ", area " + formatted("%.1f", line.area) + " (sd " +
         formatted("%.1f", line.area_sd) + ")";
}

std::string describe_fit(const morvelt::Analysis& analysis) {
  const std::size_t n = analysis.regions.size();
  if (n == 0) return "none";
  return std::to_string(n) + (n == 1 ? " region" : " regions");
}

std::string describe_unsearched(const morvelt::Analysis& analysis) {
  std::string text;
  for (const morvelt::ChannelRange& r : analysis.unsearched) {
    if (!text.empty()) text += ", ";
    text += std::to_string(r.first) + "-" + std::to_string(r.last);
  }
  return text.empty() ? "none" : text;
}

}  // namespace morvelt::tools
