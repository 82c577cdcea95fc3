// Every peak marked through the panels: a dotted line, a mark above the
// counts and one on the response curve; reported peaks labelled, flagged
// candidates grey and hollow with their reason.
#ifndef MORVELT_TOOLS_PEAK_MARKS_H
#define MORVELT_TOOLS_PEAK_MARKS_H

#include <ostream>

#include "plot/counts_panel.h"
#include "plot/plot_frame.h"
#include "plot/response_panel.h"
#include "search.h"

namespace morvelt::tools {

void draw_peak_marks(std::ostream& svg, const PlotFrame& frame, const CountsScale& counts,
                     const ResponseScale& response, const FileResult& result);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PEAK_MARKS_H
