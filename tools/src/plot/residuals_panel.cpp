#include "plot/residuals_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/series_path.h"
#include "plot/svg_text.h"

namespace morvelt::tools {

double residual(double counts, double fitted) {
  if (!(std::isfinite(fitted) && fitted > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return (counts - fitted) / std::sqrt(fitted);
}

double ResidualsScale::y(double r) const {
  const double clamped = std::max(-limit, std::min(limit, r));
  return box.bottom - (clamped + limit) / (2.0 * limit) * (box.bottom - box.top);
}

ResidualsScale residuals_scale(const std::vector<double>& counts, const std::vector<double>& fitted,
                               const PanelBox& box) {
  double largest = 3.0;
  const std::size_t n = std::min(counts.size(), fitted.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double r = residual(counts[i], fitted[i]);
    if (std::isfinite(r)) largest = std::max(largest, std::fabs(r));
  }
  return {box, 1.1 * largest};
}

void draw_fitted_curves(std::ostream& svg, const PlotFrame& frame, const CountsScale& scale,
                        const std::vector<double>& fitted) {
  svg << "<path class=\"fitted\" d=\""
      << series_path(
             fitted.size(), frame.plot_pixels(), [&](std::size_t i) { return frame.channel_px(i); },
             [&](std::size_t i) { return fitted[i]; }, [&](double c) { return scale.y(c); })
      << "\"/>\n";
}

void draw_residuals_panel(std::ostream& svg, const PlotFrame& frame, const ResidualsScale& scale,
                          const std::vector<double>& counts, const std::vector<double>& fitted) {
  const double left = frame.left;
  for (double t : {-2.0, 0.0, 2.0}) {
    const std::string y = fmt(scale.y(t));
    svg << "<line class=\"" << (t == 0.0 ? "axis" : "grid") << "\" x1=\"" << left << "\" y1=\"" << y
        << "\" x2=\"" << frame.width - frame.right << "\" y2=\"" << y << "\"/>"
        << "<text class=\"tick\" x=\"" << left - 9 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">" << tick_label(t) << "</text>\n";
  }
  svg << "<text class=\"label\" transform=\"translate(24,"
      << fmt((scale.box.top + scale.box.bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">residual (sd)</text>\n";
  const std::size_t n = std::min(counts.size(), fitted.size());
  svg << "<path class=\"residuals\" d=\""
      << series_path(
             n, frame.plot_pixels(), [&](std::size_t i) { return frame.channel_px(i); },
             [&](std::size_t i) { return residual(counts[i], fitted[i]); },
             [&](double r) { return scale.y(r); })
      << "\"/>\n";
}

}  // namespace morvelt::tools
