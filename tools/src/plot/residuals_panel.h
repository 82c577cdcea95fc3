// The fit drawn: its model counts over the counts panel, and the middle
// panel of residuals (counts - fitted) / sqrt(fitted) within the fit's
// regions (channels where `fitted` is NaN are outside them).
#ifndef MORVELT_TOOLS_RESIDUALS_PANEL_H
#define MORVELT_TOOLS_RESIDUALS_PANEL_H

#include <ostream>
#include <vector>

#include "plot/counts_panel.h"
#include "plot/plot_frame.h"

namespace morvelt::tools {

// Residual per channel; NaN outside the regions or where the model is not
// positive.
double residual(double counts, double fitted);

// A linear scale symmetric about zero, wide enough for the largest residual
// (at least +-3).
struct ResidualsScale {
  PanelBox box;
  double limit;

  double y(double r) const;
};

ResidualsScale residuals_scale(const std::vector<double>& counts, const std::vector<double>& fitted,
                               const PanelBox& box);

// The fitted model over the counts: a NaN lifts the pen, so each region is
// its own curve.
void draw_fitted_curves(std::ostream& svg, const PlotFrame& frame, const CountsScale& scale,
                        const std::vector<double>& fitted);

// The y axis, lines at 0 and +-2, and the residuals.
void draw_residuals_panel(std::ostream& svg, const PlotFrame& frame, const ResidualsScale& scale,
                          const std::vector<double>& counts, const std::vector<double>& fitted);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RESIDUALS_PANEL_H
