// The human-readable table: the file's facts as '#' lines, then one row per
// peak with a readable subset of the peak table's columns (CSV and JSON
// carry them all): energies and widths in keV where calibrated, rates where
// a live time is known.
#include <cmath>
#include <cstdio>

#include "output/document.h"
#include "output/lab_output.h"
#include "output/printable.h"
#include "output/summary.h"

namespace morvelt::tools {

namespace {

struct TableColumn {
  const char* name;
  double morvelt::Peak::*field;
  const char* format;
  int width;
};

// With --background, after the peak's own columns.
struct CorrectionTableColumn {
  const char* name;
  double morvelt::CorrectedPeak::*field;
  const char* format;
  int width;
};

constexpr CorrectionTableColumn correction_table_columns[] = {
    {"background_area", &morvelt::CorrectedPeak::background_area, "%.1f", 15},
    {"background_area_sd", &morvelt::CorrectedPeak::background_area_sd, "%.1f", 18},
    {"net_area", &morvelt::CorrectedPeak::net_area, "%.1f", 12},
    {"net_area_sd", &morvelt::CorrectedPeak::net_area_sd, "%.1f", 11},
    {"net_rate_cps", &morvelt::CorrectedPeak::net_rate_cps, "%.4g", 12},
    {"net_rate_cps_sd", &morvelt::CorrectedPeak::net_rate_cps_sd, "%.2g", 15},
};

std::string heading_line(const std::string& name) { return "== " + printable(name) + " ==\n"; }

std::string padded(const std::string& text, int width) {
  const auto n = static_cast<std::size_t>(width);
  return text.size() >= n ? text : std::string(n - text.size(), ' ') + text;
}

}  // namespace

std::string render_table(const FileResult& result, bool heading) {
  const morvelt::Spectrum& s = result.spectrum;
  const morvelt::Analysis& a = result.analysis;
  const std::vector<const morvelt::Peak*> peaks = listed_peaks(result);
  std::string out;
  if (heading) out += heading_line(result.name);
  out += "# " + std::to_string(s.counts.size()) +
         (s.counts.size() == 1 ? " channel (" : " channels (") + printable(s.format);
  if (!s.detector.empty()) out += ", detector " + printable(s.detector);
  std::size_t reported = 0;
  for (const morvelt::Peak* p : peaks) reported += p->flag == morvelt::Flag::none ? 1 : 0;
  out += "), " + std::to_string(reported) + (reported == 1 ? " peak" : " peaks") + "\n";
  out += "# width: " + printable(a.width.describe()) + ", sigma " + formatted("%g", a.sigma) + "\n";
  out += "# energy calibration: " + printable(describe_energy(result)) + "\n";
  out += "# " + describe_times(a) + "\n";
  out += "# fit: " + describe_fit(a) + "\n";
  out += "# flagged candidates: " + describe_flagged(a);
  if (a.flagged_total() > 0) out += result.list_flagged ? " (listed)" : " (--all lists them)";
  out += "\n";
  if (!a.unsearched.empty()) out += "# unsearched channels: " + describe_unsearched(a) + "\n";
  if (!result.plot.empty()) out += "# plot: " + printable(result.plot) + "\n";
  if (!result.error.empty()) out += "# error: " + printable(result.error) + "\n";
  if (result.line_calibration) {
    for (const std::string& line : calibration_facts(*result.line_calibration, result.lines_from))
      out += "# " + printable(line) + "\n";
  }
  if (result.background) {
    out += "# " + printable(describe_background(result)) + "\n";
    for (const std::string& w : result.background->warnings) {
      out += "# background warning: " + printable(w) + "\n";
    }
  }

  const bool calibrated = s.energy.has_value();
  const bool timed = std::isfinite(a.live_time_s);
  std::vector<TableColumn> columns = {{"position", &morvelt::Peak::position, "%.3f", 12}};
  if (calibrated) columns.push_back({"energy_kev", &morvelt::Peak::energy_kev, "%.3f", 12});
  columns.push_back({"fwhm", &morvelt::Peak::fwhm, "%.3f", 9});
  if (calibrated) columns.push_back({"fwhm_kev", &morvelt::Peak::fwhm_kev, "%.3f", 9});
  columns.push_back({"area", &morvelt::Peak::area, "%.1f", 12});
  columns.push_back({"area_sd", &morvelt::Peak::area_sd, "%.1f", 10});
  if (timed) {
    columns.push_back({"rate_cps", &morvelt::Peak::rate_cps, "%.4g", 11});
    columns.push_back({"rate_cps_sd", &morvelt::Peak::rate_cps_sd, "%.2g", 11});
  }
  columns.push_back({"significance", &morvelt::Peak::significance, "%.2f", 12});

  out += padded("channel", 9);
  for (const TableColumn& c : columns) out += " " + padded(c.name, c.width);
  if (result.background) {
    for (const CorrectionTableColumn& c : correction_table_columns)
      out += " " + padded(c.name, c.width);
  }
  if (result.list_flagged) out += "  flag";
  out += '\n';
  for (const morvelt::Peak* p : peaks) {
    out += padded(std::to_string(p->channel), 9);
    for (const TableColumn& c : columns)
      out += " " + padded(formatted(c.format, p->*c.field), c.width);
    if (const morvelt::CorrectedPeak* k = corrected_peak(result, p)) {
      for (const CorrectionTableColumn& c : correction_table_columns)
        out += " " + padded(formatted(c.format, k->*c.field), c.width);
    }
    if (result.list_flagged && p->flag != morvelt::Flag::none) {
      out += "  ";
      out += morvelt::flag_name(p->flag);
    }
    out += '\n';
  }
  out += limits_table(result);
  if (result.background && !result.background->background_only.empty()) {
    // The background's lines the sample does not show, scaled as above.
    out += "# only in the background:\n";
    out += "# " + padded("position", 10) + " " + padded("energy_kev", 12) + " " +
           padded("area", 12) + " " + padded("area_sd", 10) + "\n";
    for (const morvelt::BackgroundLine& l : result.background->background_only) {
      out += "# " + padded(formatted("%.3f", l.position), 10) + " " +
             padded(formatted("%.3f", l.energy_kev), 12) + " " +
             padded(formatted("%.1f", l.area), 12) + " " +
             padded(formatted("%.1f", l.area_sd), 10) + "\n";
    }
  }
  return out;
}

std::string render_table_failure(const std::string& name, const std::string& message,
                                 bool heading) {
  return (heading ? heading_line(name) : std::string()) + "# error: " + printable(message) + "\n";
}

}  // namespace morvelt::tools
