// The top panel: counts per channel on a log scale.
#ifndef MORVELT_TOOLS_COUNTS_PANEL_H
#define MORVELT_TOOLS_COUNTS_PANEL_H

#include <ostream>
#include <vector>

#include "plot/plot_frame.h"

namespace morvelt::tools {

// log10 of the counts to pixels; zeros sit on the bottom edge.
struct CountsScale {
  PanelBox box;
  double log_lo;
  double log_hi;  // with room above the highest count for the peak labels

  double y(double count) const;
};

CountsScale counts_scale(const std::vector<double>& counts, const PanelBox& box);

// The y axis with its decades, and the counts.
void draw_counts_panel(std::ostream& svg, const PlotFrame& frame, const CountsScale& scale,
                       const std::vector<double>& counts);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_COUNTS_PANEL_H
