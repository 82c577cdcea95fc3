#include "plot/svg_plot.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "output/summary.h"
#include "plot/counts_panel.h"
#include "plot/peak_marks.h"
#include "plot/plot_files.h"
#include "plot/plot_frame.h"
#include "plot/residuals_panel.h"
#include "plot/response_panel.h"
#include "plot/svg_text.h"

namespace morvelt::tools {

namespace {

constexpr const char* style =
    "<style>.axis{stroke:#222;stroke-width:1;fill:none}.grid{stroke:#ddd;stroke-width:1}"
    ".tick{font-size:12px;fill:#222}.label{font-size:14px;fill:#222}"
    ".counts{stroke:#1f4e9c;stroke-width:1;fill:none}"
    ".fitted{stroke:#2ca02c;stroke-width:1.5;fill:none}"
    ".residuals{stroke:#555;stroke-width:1;fill:none}"
    ".response{stroke:#1f77b4;stroke-width:1;fill:none}"
    ".threshold{stroke:#d62728;stroke-width:1;stroke-dasharray:5,3;fill:none}"
    ".peak{stroke:#e67e22;stroke-width:1;stroke-dasharray:2,3}"
    ".marker{fill:#e67e22}.peak-label{font-size:10px;fill:#a04000}"
    ".flagged{stroke:#999;stroke-width:1;stroke-dasharray:1,4}.flagged-marker{fill:none;"
    "stroke:#777;stroke-width:1}</style>\n";

void draw_heading(std::ostream& svg, const PlotFrame& frame, const FileResult& result) {
  const morvelt::Analysis& a = result.analysis;
  std::size_t reported = 0;
  for (const morvelt::Peak& p : a.peaks) reported += p.flag == morvelt::Flag::none ? 1 : 0;
  const std::size_t n = result.spectrum.counts.size();
  svg << "<text class=\"label\" x=\"" << frame.left << "\" y=\"28\" font-weight=\"bold\">"
      << svg_text(result.name) << "</text>\n"
      << "<text class=\"tick\" x=\"" << frame.left << "\" y=\"46\">" << n
      << (n == 1 ? " channel, " : " channels, ") << svg_text(a.width.describe()) << ", sigma "
      << formatted("%g", a.sigma) << ", " << reported << " peak" << (reported == 1 ? "" : "s")
      << ", flagged: " << svg_text(describe_flagged(a))
      << " (labels: " << (frame.in_kev ? "keV" : "channel") << ")</text>\n";
}

}  // namespace

std::string render_svg(const FileResult& result) {
  return render_svg(result, result.analysis.fitted);
}

// The panels of docs/plots.md, top to bottom.
std::string render_svg(const FileResult& result, const std::vector<double>& fitted) {
  const morvelt::Analysis& a = result.analysis;
  const std::vector<double>& c = result.spectrum.counts;
  const bool fit = !fitted.empty() && fitted.size() == c.size();
  const PlotFrame frame = plot_frame(result, fit);
  const CountsScale counts = counts_scale(c, frame.counts);
  // The scale holds the curve and every peak's own response_sd.
  std::vector<double> shown = a.response_sd;
  for (const morvelt::Peak& p : a.peaks) shown.push_back(p.response_sd);
  const ResponseScale response = response_scale(shown, a.sigma, frame.response);

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << frame.width << "\" height=\""
      << frame.height << "\" viewBox=\"0 0 " << frame.width << ' ' << frame.height
      << "\" font-family=\"sans-serif\">\n"
      << style << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  draw_heading(svg, frame, result);
  draw_x_axis(svg, frame);
  draw_counts_panel(svg, frame, counts, c);
  if (fit) {
    draw_fitted_curves(svg, frame, counts, fitted);
    draw_residuals_panel(svg, frame, residuals_scale(c, fitted, *frame.residuals), c, fitted);
  }
  draw_response_panel(svg, frame, response, a.response_sd, a.sigma);
  draw_peak_marks(svg, frame, counts, response, result);
  // Outlines and legend last, so that they sit on top.
  draw_panel_outline(svg, frame, frame.counts);
  if (frame.residuals) draw_panel_outline(svg, frame, *frame.residuals);
  draw_panel_outline(svg, frame, frame.response);
  draw_response_legend(svg, frame);
  svg << "</svg>\n";
  return svg.str();
}

void write_svg(const std::string& path, const FileResult& result) {
  const std::string problem = plot_path_problem(path);
  if (!problem.empty()) throw std::runtime_error(path + ": " + problem);
  const std::string text = render_svg(result);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + ": cannot write the plot: " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot write the plot");
}

}  // namespace morvelt::tools
