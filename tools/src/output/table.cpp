#include "output/table.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace morvelt::tools {

namespace {

// printf writes a NaN as "nan" or "-nan" depending on its sign bit, which
// says nothing here.
std::string cell(const char* format, double v) {
  char buf[64];
  if (std::isnan(v)) return "nan";
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

void write_table(std::ostream& out, const FileResult& result, bool heading) {
  const Spectrum& s = result.spectrum;
  if (heading) out << "== " << result.name << " ==\n";
  out << "# " << s.counts.size() << (s.counts.size() == 1 ? " channel (" : " channels (")
      << s.format;
  if (!s.detector.empty()) out << ", detector " << s.detector;
  out << "), " << result.settings << ", " << result.peaks.size() << " peak"
      << (result.peaks.size() == 1 ? "" : "s") << "\n";
  const bool energy = s.energy.has_value();
  char line[160];
  std::snprintf(line, sizeof line, "%9s %12s %12s %13s%s\n", "channel", "position", "height",
                "significance", energy ? "   energy_keV" : "");
  out << line;
  for (const ReportedPeak& p : result.peaks) {
    std::snprintf(line, sizeof line, "%9d %12s %12s %13s", p.channel,
                  cell("%.3f", p.position).c_str(), cell("%.6g", p.height).c_str(),
                  cell("%.2f", p.significance).c_str());
    out << line;
    if (p.energy_kev) {
      std::snprintf(line, sizeof line, " %12s", cell("%.3f", *p.energy_kev).c_str());
      out << line;
    }
    out << '\n';
  }
}

}  // namespace morvelt::tools
