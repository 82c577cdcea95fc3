// The plot's geometry: its size, the panels stacked top to bottom, and the
// x axis they share (keV when the calibration rises over the whole
// spectrum, else the file's channel number), as docs/plots.md lays it out.
#ifndef MORVELT_TOOLS_PLOT_FRAME_H
#define MORVELT_TOOLS_PLOT_FRAME_H

#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

#include "search.h"

namespace morvelt::tools {

// A panel's vertical extent in pixels, top < bottom.
struct PanelBox {
  double top;
  double bottom;
};

struct PlotFrame {
  double width = 1200.0;
  double height = 0.0;
  double left = 90.0;   // room for the y axes' labels
  double right = 30.0;  // margin right of the panels
  PanelBox counts{};
  std::optional<PanelBox> residuals;  // only when the analysis holds a fit
  PanelBox response{};

  bool in_kev = false;
  double x_lo = 0.0;  // the x axis' ends, in keV or channels
  double x_hi = 1.0;
  double first_channel = 0.0;
  const morvelt::EnergyCalibration* energy = nullptr;  // when in_kev

  double plot_pixels() const { return width - left - right; }
  // The x axis' value of a channel in the file's numbering.
  double x_value(double channel) const;
  double x_px(double value) const;
  // The pixel column of counts[i].
  double channel_px(std::size_t i) const;
  // Where a peak is drawn: at its position, or at its channel where the
  // parabola had no vertex.
  double peak_px(const morvelt::Peak& peak) const;
};

PlotFrame plot_frame(const FileResult& result, bool with_residuals);

// The x grid through every panel, its ticks and labels under the lowest.
void draw_x_axis(std::ostream& svg, const PlotFrame& frame);

// The outline of one panel.
void draw_panel_outline(std::ostream& svg, const PlotFrame& frame, const PanelBox& box);

// About `target` round steps (1, 2 or 5 times a power of ten) across [lo, hi].
std::vector<double> nice_ticks(double lo, double hi, int target);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PLOT_FRAME_H
