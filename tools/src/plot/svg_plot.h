// The peak plot as an SVG document, the panels docs/plots.md describes:
// counts on a log scale above, the layer's response_sd below, every peak
// marked and labelled, the x axis in channels or, for a calibrated
// spectrum, in keV.
#ifndef MORVELT_TOOLS_SVG_PLOT_H
#define MORVELT_TOOLS_SVG_PLOT_H

#include <string>
#include <vector>

#include "search.h"

namespace morvelt::tools {

// With the analysis' fit, when it has one.
std::string render_svg(const FileResult& result);

// With these model counts per channel as the fit (NaN outside its regions;
// the spectrum's length) drawn over the counts, and a residuals panel
// between the two; an empty `fitted` draws neither.
std::string render_svg(const FileResult& result, const std::vector<double>& fitted);

// Throws std::runtime_error naming the file when it cannot be written.
void write_svg(const std::string& path, const FileResult& result);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SVG_PLOT_H
