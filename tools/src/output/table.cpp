#include "output/table.h"

#include <cstdio>
#include <string>

namespace morvelt::tools {

void write_table(std::ostream& out, const FileResult& result, bool heading) {
  const Spectrum& s = result.spectrum;
  if (heading) out << "== " << result.name << " ==\n";
  out << "# " << s.counts.size() << " channels (" << s.format;
  if (!s.detector.empty()) out << ", detector " << s.detector;
  out << "), " << result.settings << ", " << result.peaks.size() << " peak"
      << (result.peaks.size() == 1 ? "" : "s") << "\n";
  const bool energy = s.calibration.has_value();
  char line[160];
  std::snprintf(line, sizeof line, "%9s %12s %12s %13s%s\n", "channel", "position", "height",
                "significance", energy ? "   energy_keV" : "");
  out << line;
  for (const ReportedPeak& p : result.peaks) {
    std::snprintf(line, sizeof line, "%9d %12.3f %12.6g %13.2f", p.channel, p.position, p.height,
                  p.significance);
    out << line;
    if (p.energy_kev) {
      std::snprintf(line, sizeof line, " %12.3f", *p.energy_kev);
      out << line;
    }
    out << '\n';
  }
}

}  // namespace morvelt::tools
