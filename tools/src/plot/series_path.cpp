#include "plot/series_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "plot/svg_text.h"

namespace morvelt::tools {

std::string series_path(std::size_t n, double plot_pixels,
                        const std::function<double(std::size_t)>& x_px,
                        const std::function<double(std::size_t)>& y_value,
                        const std::function<double(double)>& y_px) {
  std::ostringstream d;
  bool pen_down = false;
  const bool decimate = static_cast<double>(n) > 2.0 * plot_pixels;
  std::size_t i = 0;
  while (i < n) {
    if (!decimate) {
      const double v = y_value(i);
      if (std::isfinite(v)) {
        d << (pen_down ? 'L' : 'M') << fmt(x_px(i)) << ',' << fmt(y_px(v));
        pen_down = true;
      } else {
        pen_down = false;
      }
      ++i;
      continue;
    }
    const double column = std::floor(x_px(i));
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    std::size_t j = i;
    while (j < n && std::floor(x_px(j)) == column) {
      const double v = y_value(j);
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      ++j;
    }
    if (lo <= hi) {
      d << (pen_down ? 'L' : 'M') << fmt(column) << ',' << fmt(y_px(hi)) << 'L' << fmt(column)
        << ',' << fmt(y_px(lo));
      pen_down = true;
    } else {
      pen_down = false;
    }
    i = j;
  }
  return d.str();
}

}  // namespace morvelt::tools
