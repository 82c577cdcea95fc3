// The human-readable table: the file's facts as '#' lines, then one row per
// peak.
#include <cstdio>

#include "output/document.h"
#include "output/summary.h"

namespace morvelt::tools {

std::string render_table(const FileResult& result, bool heading) {
  const morvelt::Spectrum& s = result.spectrum;
  const morvelt::Analysis& a = result.analysis;
  const std::vector<const morvelt::Peak*> peaks = listed_peaks(result);
  std::string out;
  if (heading) out += "== " + result.name + " ==\n";
  out += "# " + std::to_string(s.counts.size()) +
         (s.counts.size() == 1 ? " channel (" : " channels (") + s.format;
  if (!s.detector.empty()) out += ", detector " + s.detector;
  std::size_t reported = 0;
  for (const morvelt::Peak* p : peaks) reported += p->flag == morvelt::Flag::none ? 1 : 0;
  out += "), " + std::to_string(reported) + (reported == 1 ? " peak" : " peaks") + "\n";
  out += "# width: " + a.width.describe() + ", sigma " + formatted("%g", a.sigma) + "\n";
  out += "# energy calibration: " + describe_energy(result) + "\n";
  out += "# flagged candidates: " + describe_flagged(a);
  if (a.flagged_total() > 0) out += result.list_flagged ? " (listed)" : " (--all lists them)";
  out += "\n";
  if (!a.unsearched.empty()) out += "# unsearched channels: " + describe_unsearched(a) + "\n";

  const bool energy = s.energy.has_value();
  char line[256];
  (void)std::snprintf(line, sizeof line, "%9s %12s%s %13s %9s %12s %10s%s\n", "channel", "position",
                      energy ? "   energy_kev" : "", "significance", "fwhm", "area", "area_sd",
                      result.list_flagged ? "  flag" : "");
  out += line;
  for (const morvelt::Peak* p : peaks) {
    const std::string kev = energy ? " " + formatted("%12.3f", p->energy_kev) : "";
    (void)std::snprintf(line, sizeof line, "%9d %12s%s %13s %9s %12s %10s", p->channel,
                        formatted("%.3f", p->position).c_str(), kev.c_str(),
                        formatted("%.2f", p->significance).c_str(),
                        formatted("%.3f", p->fwhm).c_str(), formatted("%.1f", p->area).c_str(),
                        formatted("%.1f", p->area_sd).c_str());
    out += line;
    if (result.list_flagged && p->flag != morvelt::Flag::none) {
      out += "  ";
      out += morvelt::flag_name(p->flag);
    }
    out += '\n';
  }
  return out;
}

}  // namespace morvelt::tools
