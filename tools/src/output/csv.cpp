// CSV: one header line for the run, then per file its facts as '#' comment
// lines and one row per peak.
#include <cmath>

#include "output/document.h"
#include "output/summary.h"

namespace morvelt::tools {

namespace {

std::string field(const std::string& text) {
  if (text.find_first_of(",\"\r\n#") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string comment(const std::string& text) {
  std::string line = "# " + text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line + "\n";
}

// Empty for values that are not numbers (an uncalibrated energy, say).
std::string number(double v) { return std::isfinite(v) ? shortest(v) : ""; }

}  // namespace

std::string render_csv(const FileResult& result) {
  const morvelt::Analysis& a = result.analysis;
  std::string out = comment("file: " + result.name);
  out += comment("width: " + a.width.describe() + ", sigma " + shortest(a.sigma));
  out += comment("energy calibration: " + describe_energy(result));
  out += comment("flagged candidates: " + describe_flagged(a));
  out += comment("unsearched channels: " + describe_unsearched(a));
  const std::string name = field(result.name);
  for (const morvelt::Peak* p : listed_peaks(result)) {
    out += name;
    out += ',';
    out += std::to_string(p->channel);
    for (double v : {p->position, p->energy_kev, p->significance, p->fwhm, p->area, p->area_sd}) {
      out += ',';
      out += number(v);
    }
    out += ',';
    out += morvelt::flag_name(p->flag);
    out += '\n';
  }
  return out;
}

}  // namespace morvelt::tools
