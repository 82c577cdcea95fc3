#include "plot/counts_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/series_path.h"
#include "plot/svg_text.h"

namespace morvelt::tools {

double CountsScale::y(double count) const {
  const double l = count > 0.0 ? std::max(std::log10(count), log_lo) : log_lo;
  return box.bottom - (l - log_lo) / (log_hi - log_lo) * (box.bottom - box.top);
}

CountsScale counts_scale(const std::vector<double>& counts, const PanelBox& box) {
  double min_positive = std::numeric_limits<double>::infinity();
  double max_count = 0.0;
  for (double c : counts) {
    if (c > 0.0) min_positive = std::min(min_positive, c);
    max_count = std::max(max_count, c);
  }
  const double log_lo = std::isfinite(min_positive) ? std::floor(std::log10(min_positive)) : 0.0;
  double log_hi = max_count > 0.0 ? std::log10(max_count) : 1.0;
  log_hi = std::max(log_hi, log_lo + 1.0);
  log_hi += 0.15 * (log_hi - log_lo) + 0.2;  // room for the peak labels
  return {box, log_lo, log_hi};
}

void draw_counts_panel(std::ostream& svg, const PlotFrame& frame, const CountsScale& scale,
                       const std::vector<double>& counts) {
  // Decades labelled, 2..9 as minor ticks.
  const double left = frame.left;
  for (int k = static_cast<int>(scale.log_lo); k <= static_cast<int>(std::floor(scale.log_hi));
       ++k) {
    const double decade = std::pow(10.0, k);
    const std::string y = fmt(scale.y(decade));
    svg << "<line class=\"grid\" x1=\"" << left << "\" y1=\"" << y << "\" x2=\""
        << frame.width - frame.right << "\" y2=\"" << y << "\"/>"
        << "<line class=\"axis\" x1=\"" << left - 6 << "\" y1=\"" << y << "\" x2=\"" << left
        << "\" y2=\"" << y << "\"/>"
        << "<text class=\"tick\" x=\"" << left - 9 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">"
        << (k <= 5 && k >= 0 ? fmt(decade, "%.0f") : fmt(decade, "%.0e")) << "</text>\n";
    for (int m = 2; m <= 9; ++m) {
      const double minor = m * decade;
      if (std::log10(minor) > scale.log_hi) break;
      const std::string ym = fmt(scale.y(minor));
      svg << "<line class=\"axis\" x1=\"" << left - 3 << "\" y1=\"" << ym << "\" x2=\"" << left
          << "\" y2=\"" << ym << "\"/>";
    }
    svg << '\n';
  }
  svg << "<text class=\"label\" transform=\"translate(24,"
      << fmt((scale.box.top + scale.box.bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">counts per channel</text>\n";
  svg << "<path class=\"counts\" d=\""
      << series_path(
             counts.size(), frame.plot_pixels(), [&](std::size_t i) { return frame.channel_px(i); },
             [&](std::size_t i) { return counts[i]; }, [&](double c) { return scale.y(c); })
      << "\"/>\n";
}

}  // namespace morvelt::tools
