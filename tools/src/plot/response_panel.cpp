#include "plot/response_panel.h"

#include <algorithm>
#include <cmath>

#include "plot/series_path.h"
#include "plot/svg_text.h"

namespace morvelt::tools {

namespace {

// 0 and powers of ten beyond the linear zone, at most three on either side.
std::vector<double> response_ticks(const ResponseScale& scale) {
  std::vector<double> ticks;
  const int lowest = static_cast<int>(std::ceil(std::log10(scale.linear * 2.0)));
  for (int k = lowest; k < 20; ++k) {
    const double t = std::pow(10.0, k);
    const bool up = scale.symlog(t) <= scale.s_hi;
    const bool down = -scale.symlog(t) >= scale.s_lo;
    if (!up && !down) break;
    if (up) ticks.push_back(t);
    if (down) ticks.push_back(-t);
  }
  std::vector<double> thinned = {0.0};
  for (int sign : {1, -1}) {
    std::vector<double> side;
    for (double t : ticks) {
      if (t * sign > 0.0) side.push_back(t);
    }
    const std::size_t stride = side.size() > 3 ? (side.size() + 2) / 3 : 1;
    for (std::size_t k = side.size(); k-- > 0;) {
      if ((side.size() - 1 - k) % stride == 0) thinned.push_back(side[k]);
    }
  }
  return thinned;
}

}  // namespace

double ResponseScale::symlog(double v) const {
  return std::copysign(std::log10(1.0 + std::fabs(v) / linear), v);
}

double ResponseScale::y(double v) const {
  return box.bottom - (symlog(v) - s_lo) / (s_hi - s_lo) * (box.bottom - box.top);
}

ResponseScale response_scale(const std::vector<double>& response_sd, double sigma,
                             const PanelBox& box) {
  ResponseScale scale{box, 1.0, 0.0, 0.0};
  // Linear within sigma's size: the threshold is the scale everything is
  // judged against.
  if (std::isfinite(sigma) && sigma != 0.0) scale.linear = std::fabs(sigma);
  double r_lo = std::isfinite(sigma) ? std::min(0.0, -sigma) : 0.0;
  double r_hi = 0.0;
  for (double v : response_sd) {
    if (std::isfinite(v)) {
      r_lo = std::min(r_lo, v);
      r_hi = std::max(r_hi, v);
    }
  }
  scale.s_lo = std::min(scale.symlog(r_lo), -0.3);
  scale.s_hi = std::max(scale.symlog(r_hi), 0.3);
  const double pad = 0.05 * (scale.s_hi - scale.s_lo);
  scale.s_lo -= pad;
  scale.s_hi += pad;
  return scale;
}

void draw_response_panel(std::ostream& svg, const PlotFrame& frame, const ResponseScale& scale,
                         const std::vector<double>& response_sd, double sigma) {
  const double left = frame.left;
  for (double t : response_ticks(scale)) {
    const std::string y = fmt(scale.y(t));
    svg << "<line class=\"grid\" x1=\"" << left << "\" y1=\"" << y << "\" x2=\""
        << frame.width - frame.right << "\" y2=\"" << y << "\"/>"
        << "<line class=\"axis\" x1=\"" << left - 6 << "\" y1=\"" << y << "\" x2=\"" << left
        << "\" y2=\"" << y << "\"/>"
        << "<text class=\"tick\" x=\"" << left - 9 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">" << tick_label(t) << "</text>\n";
  }
  svg << "<text class=\"label\" transform=\"translate(24,"
      << fmt((scale.box.top + scale.box.bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">response_sd (sym. log)</text>\n";
  const std::string threshold = fmt(scale.y(-sigma));
  svg << "<path class=\"threshold\" d=\"M" << fmt(left) << ',' << threshold << 'L'
      << fmt(frame.width - frame.right) << ',' << threshold << "\"/>\n";
  svg << "<path class=\"response\" d=\""
      << series_path(
             response_sd.size(), frame.plot_pixels(),
             [&](std::size_t i) { return frame.channel_px(i); },
             [&](std::size_t i) { return response_sd[i]; }, [&](double v) { return scale.y(v); })
      << "\"/>\n";
}

void draw_response_legend(std::ostream& svg, const PlotFrame& frame) {
  const double lx = frame.width - frame.right - 200;
  const double ly = frame.response.top + 14;
  svg << "<rect x=\"" << lx - 8 << "\" y=\"" << ly - 11 << "\" width=\"200\" height=\"52\" "
      << "fill=\"white\" fill-opacity=\"0.85\" stroke=\"#bbb\"/>"
      << "<line class=\"response\" x1=\"" << lx << "\" y1=\"" << ly - 4 << "\" x2=\"" << lx + 30
      << "\" y2=\"" << ly - 4 << "\"/><text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly
      << "\">response_sd</text>"
      << "<line class=\"threshold\" x1=\"" << lx << "\" y1=\"" << ly + 12 << "\" x2=\"" << lx + 30
      << "\" y2=\"" << ly + 12 << "\"/><text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly + 16
      << "\">-sigma</text>"
      << "<path class=\"flagged-marker\" d=\"M" << lx + 15 << ',' << ly + 32 << "l-4,-7h8z\"/>"
      << "<text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly + 32
      << "\">flagged candidate</text>\n";
}

}  // namespace morvelt::tools
