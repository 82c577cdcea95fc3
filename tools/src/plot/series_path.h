// A curve over the channels as one SVG path.
#ifndef MORVELT_TOOLS_SERIES_PATH_H
#define MORVELT_TOOLS_SERIES_PATH_H

#include <cstddef>
#include <functional>
#include <string>

namespace morvelt::tools {

// The path's d attribute: one point per channel, or the minimum and maximum
// of every pixel column when channels outnumber the plot's pixels two to
// one. Values that are not finite lift the pen (a gap, not a line to NaN).
std::string series_path(std::size_t n, double plot_pixels,
                        const std::function<double(std::size_t)>& x_px,
                        const std::function<double(std::size_t)>& y_value,
                        const std::function<double(double)>& y_px);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SERIES_PATH_H
