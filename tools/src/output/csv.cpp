// CSV: one header line for the run, then per file its facts as '#' comment
// lines and one row per peak with every column of the peak table.
#include <cmath>

#include "output/columns.h"
#include "output/document.h"
#include "output/lab_output.h"
#include "output/printable.h"
#include "output/summary.h"

namespace morvelt::tools {

namespace {

// Text from a file is printable first (no line breaks survive), then quoted
// where a CSV reader would split it or take it for a comment.
std::string field(const std::string& text) {
  std::string shown = printable(text);
  if (shown.find_first_of(",\"#") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (char c : shown) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string comment(const std::string& text) { return "# " + printable(text) + "\n"; }

// Empty for values that are not numbers (an uncalibrated energy, say).
std::string number(double v) { return std::isfinite(v) ? shortest(v) : ""; }

}  // namespace

std::string csv_header(bool background) {
  std::string header = "file,channel";
  for (const NumberColumn& c : number_columns) {
    header += ',';
    header += c.name;
  }
  header += ",region,flag";
  if (background) {
    for (const CorrectionColumn& c : correction_columns) {
      header += ',';
      header += c.name;
    }
  }
  return header + "\n";
}

std::string render_csv(const FileResult& result) {
  const morvelt::Analysis& a = result.analysis;
  std::string out = comment("file: " + result.name);
  out += comment("width: " + a.width.describe() + ", sigma " + shortest(a.sigma));
  out += comment("energy calibration: " + describe_energy(result));
  out += comment(describe_times(a));
  out += comment("fit: " + describe_fit(a));
  out += comment("flagged candidates: " + describe_flagged(a));
  out += comment("unsearched channels: " + describe_unsearched(a));
  if (!result.plot.empty()) out += comment("plot: " + result.plot);
  if (!result.error.empty()) out += comment("error: " + result.error);
  if (result.line_calibration) {
    for (const std::string& line : calibration_facts(*result.line_calibration, result.lines_from))
      out += comment(line);
  }
  out += limits_csv(result);
  if (result.background) {
    out += comment(describe_background(result));
    for (const std::string& w : result.background->warnings) out += comment("warning: " + w);
    for (const morvelt::BackgroundLine& l : result.background->background_only) {
      out += comment(describe_background_line(l));
    }
  }
  const std::string name = field(result.name);
  for (const morvelt::Peak* p : listed_peaks(result)) {
    out += name;
    out += ',';
    out += std::to_string(p->channel);
    for (const NumberColumn& c : number_columns) {
      out += ',';
      out += number(p->*c.field);
    }
    out += ',';
    if (p->region >= 0) out += std::to_string(p->region);
    out += ',';
    out += morvelt::flag_name(p->flag);
    if (const morvelt::CorrectedPeak* k = corrected_peak(result, p)) {
      for (const CorrectionColumn& c : correction_columns) {
        out += ',';
        out += number(k->*c.field);
      }
    }
    out += '\n';
  }
  return out;
}

std::string render_csv_failure(const std::string& name, const std::string& message) {
  return comment("file: " + name) + comment("error: " + message);
}

}  // namespace morvelt::tools
