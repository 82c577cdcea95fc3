// The bottom panel: the layer's response over its standard deviation per
// channel (response_sd), on which every reported peak lies, and -sigma.
#ifndef MORVELT_TOOLS_RESPONSE_PANEL_H
#define MORVELT_TOOLS_RESPONSE_PANEL_H

#include <ostream>
#include <vector>

#include "plot/plot_frame.h"

namespace morvelt::tools {

// A symmetric log scale, linear within `linear` of zero, so that weak
// peaks show beside strong ones.
struct ResponseScale {
  PanelBox box;
  double linear;
  double s_lo;  // the panel's ends in the scale's own units
  double s_hi;

  double symlog(double v) const;
  double y(double v) const;
};

ResponseScale response_scale(const std::vector<double>& response_sd, double sigma,
                             const PanelBox& box);

// The y axis, the line at -sigma and the curve.
void draw_response_panel(std::ostream& svg, const PlotFrame& frame, const ResponseScale& scale,
                         const std::vector<double>& response_sd, double sigma);

// What the panel's lines and hollow marks mean; drawn last, on top.
void draw_response_legend(std::ostream& svg, const PlotFrame& frame);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RESPONSE_PANEL_H
