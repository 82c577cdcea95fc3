#include "plot/peak_marks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plot/svg_text.h"

namespace morvelt::tools {

namespace {

std::string tooltip(const morvelt::Peak& p) {
  std::string t = "channel " + std::to_string(p.channel) + ", position " + fmt(p.position, "%.3f");
  if (std::isfinite(p.energy_kev)) t += ", " + fmt(p.energy_kev, "%.3f") + " keV";
  t += ", significance " + fmt(p.significance, "%.2f") + ", fwhm " + fmt(p.fwhm, "%.3f");
  if (std::isfinite(p.area)) t += ", area " + fmt(p.area, "%.1f") + " +- " + fmt(p.area_sd, "%.1f");
  if (p.flag != morvelt::Flag::none) {
    t += ", flagged: " + std::string(morvelt::flag_name(p.flag)) + " (" +
         morvelt::flag_reason(p.flag) + ")";
  }
  return t;
}

// Where labels would overlap, the most significant peak keeps its label;
// every peak keeps its mark and tooltip.
std::vector<bool> labelled(const PlotFrame& frame, const std::vector<const morvelt::Peak*>& peaks) {
  std::vector<std::size_t> order(peaks.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return peaks[x]->significance > peaks[y]->significance;
  });
  std::vector<bool> shown(peaks.size(), false);
  std::vector<double> taken;
  for (std::size_t k : order) {
    const double x = frame.peak_px(*peaks[k]);
    bool clear = true;
    for (double other : taken) clear = clear && std::fabs(other - x) >= 11.0;
    if (clear) {
      shown[k] = true;
      taken.push_back(x);
    }
  }
  return shown;
}

}  // namespace

void draw_peak_marks(std::ostream& svg, const PlotFrame& frame, const CountsScale& counts,
                     const ResponseScale& response, const FileResult& result) {
  const std::vector<double>& c = result.spectrum.counts;
  const std::vector<double>& r = result.analysis.response_sd;
  std::vector<const morvelt::Peak*> reported;
  std::vector<const morvelt::Peak*> flagged;
  for (const morvelt::Peak& p : result.analysis.peaks) {
    (p.flag == morvelt::Flag::none ? reported : flagged).push_back(&p);
  }
  // The mark on the response sits at the peak's own response_sd: on the
  // curve at its channel, or (found by the resolving pass, or moved by the
  // fit) on the peak's vertical line, which crosses the curve.
  auto index_of = [&](const morvelt::Peak& p) {
    return static_cast<std::size_t>(p.channel - result.spectrum.first_channel);
  };
  auto marks = [&](const morvelt::Peak& p, const char* line, const char* marker) {
    const std::size_t i = index_of(p);
    const std::string x = fmt(frame.peak_px(p));
    const double y_top = counts.y(std::max(c[i], 0.0));
    svg << "<title>" << tooltip(p) << "</title>"
        << "<line class=\"" << line << "\" x1=\"" << x << "\" y1=\"" << fmt(y_top - 4) << "\" x2=\""
        << x << "\" y2=\"" << frame.response.bottom << "\"/>"
        << "<path class=\"" << marker << "\" d=\"M" << x << ',' << fmt(y_top - 3) << "l-4,-7h8z\"/>"
        << "<circle class=\"" << marker << "\" cx=\"" << x << "\" cy=\""
        << fmt(response.y(std::isfinite(p.response_sd) ? p.response_sd : r[i])) << "\" r=\"2.5\"/>";
    return y_top;
  };

  const std::vector<bool> label = labelled(frame, reported);
  svg << "<g id=\"peaks\">\n";
  for (std::size_t k = 0; k < reported.size(); ++k) {
    const morvelt::Peak& p = *reported[k];
    svg << "<g class=\"peak-mark\">";
    const double y_top = marks(p, "peak", "marker");
    if (label[k]) {
      const double shown = frame.in_kev ? p.energy_kev : p.position;
      svg << "<text class=\"peak-label\" transform=\"translate(" << fmt(frame.peak_px(p) + 3) << ','
          << fmt(y_top - 13) << ") rotate(-90)\">"
          << (std::isfinite(shown) ? fmt(shown) : "ch " + std::to_string(p.channel)) << "</text>";
    }
    svg << "</g>\n";
  }
  svg << "</g>\n";
  // Flagged candidates apart, so that nothing the layer set aside vanishes
  // from the picture.
  svg << "<g id=\"flagged\">\n";
  for (const morvelt::Peak* p : flagged) {
    svg << "<g class=\"flagged-mark\" data-flag=\"" << morvelt::flag_name(p->flag) << "\">";
    (void)marks(*p, "flagged", "flagged-marker");
    svg << "</g>\n";
  }
  svg << "</g>\n";
}

}  // namespace morvelt::tools
