#include "plot/plot_frame.h"

#include <cmath>

#include "plot/svg_text.h"

namespace morvelt::tools {

namespace {

constexpr double heading_height = 60.0;  // the name and the facts above the panels
constexpr double counts_height = 430.0;
constexpr double residuals_height = 120.0;
constexpr double response_height = 180.0;
constexpr double panel_gap = 40.0;
constexpr double axis_label_height = 70.0;  // ticks and the unit under the lowest panel

}  // namespace

double PlotFrame::x_value(double channel) const {
  return in_kev ? energy->energy(channel) : channel;
}

double PlotFrame::x_px(double value) const {
  return left + (value - x_lo) / (x_hi - x_lo) * plot_pixels();
}

double PlotFrame::channel_px(std::size_t i) const {
  return x_px(x_value(first_channel + static_cast<double>(i)));
}

double PlotFrame::peak_px(const morvelt::Peak& peak) const {
  return x_px(
      x_value(std::isfinite(peak.position) ? peak.position : static_cast<double>(peak.channel)));
}

PlotFrame plot_frame(const FileResult& result, bool with_residuals) {
  const morvelt::Spectrum& s = result.spectrum;
  const std::size_t n = s.counts.size();
  PlotFrame f;
  double y = heading_height;
  f.counts = {y, y + counts_height};
  y = f.counts.bottom + panel_gap;
  if (with_residuals) {
    f.residuals = PanelBox{y, y + residuals_height};
    y = f.residuals->bottom + panel_gap;
  }
  f.response = {y, y + response_height};
  f.height = f.response.bottom + axis_label_height;

  f.first_channel = s.first_channel;
  const double last = f.first_channel + static_cast<double>(n > 0 ? n - 1 : 0);
  // keV only when the calibration rises over the whole spectrum.
  f.in_kev = s.energy.has_value() && n > 1;
  if (f.in_kev) {
    double previous = s.energy->energy(f.first_channel);
    for (std::size_t i = 1; i < n && f.in_kev; ++i) {
      const double e = s.energy->energy(f.first_channel + static_cast<double>(i));
      f.in_kev = std::isfinite(e) && e > previous;
      previous = e;
    }
  }
  if (f.in_kev) f.energy = &*s.energy;
  f.x_lo = f.x_value(f.first_channel);
  f.x_hi = f.x_value(last);
  if (!(f.x_hi > f.x_lo)) {
    f.x_lo -= 0.5;
    f.x_hi += 0.5;
  }
  return f;
}

std::vector<double> nice_ticks(double lo, double hi, int target) {
  std::vector<double> ticks;
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range)) return ticks;
  const double raw = range / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  // Counted in whole steps, so that rounding cannot add or drop a tick.
  const double first = std::ceil(lo / step);
  const auto count = static_cast<long>(std::floor(hi / step + 1e-9) - first) + 1;
  for (long k = 0; k < count; ++k) {
    const double t = (first + static_cast<double>(k)) * step;
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

void draw_x_axis(std::ostream& svg, const PlotFrame& frame) {
  std::vector<PanelBox> panels = {frame.counts};
  if (frame.residuals) panels.push_back(*frame.residuals);
  panels.push_back(frame.response);
  for (double t : nice_ticks(frame.x_lo, frame.x_hi, 10)) {
    const std::string x = fmt(frame.x_px(t));
    for (const PanelBox& p : panels) {
      svg << "<line class=\"grid\" x1=\"" << x << "\" y1=\"" << p.top << "\" x2=\"" << x
          << "\" y2=\"" << p.bottom << "\"/>"
          << "<line class=\"axis\" x1=\"" << x << "\" y1=\"" << p.bottom << "\" x2=\"" << x
          << "\" y2=\"" << p.bottom + 5 << "\"/>";
    }
    svg << "<text class=\"tick\" x=\"" << x << "\" y=\"" << frame.response.bottom + 19
        << "\" text-anchor=\"middle\">" << tick_label(t) << "</text>\n";
  }
  svg << "<text class=\"label\" x=\"" << fmt((frame.left + frame.width - frame.right) / 2)
      << "\" y=\"" << frame.response.bottom + 42 << "\" text-anchor=\"middle\">"
      << (frame.in_kev ? "energy (keV)" : "channel") << "</text>\n";
}

void draw_panel_outline(std::ostream& svg, const PlotFrame& frame, const PanelBox& box) {
  svg << "<rect class=\"axis\" x=\"" << frame.left << "\" y=\"" << box.top << "\" width=\""
      << frame.plot_pixels() << "\" height=\"" << box.bottom - box.top << "\"/>\n";
}

}  // namespace morvelt::tools
