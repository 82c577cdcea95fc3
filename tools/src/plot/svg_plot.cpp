#include "plot/svg_plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "output/summary.h"
#include "output/utf8.h"
#include "plot/plot_files.h"

namespace morvelt::tools {

namespace {

constexpr double plot_width = 1200.0;
constexpr double plot_height = 780.0;
constexpr double margin_left = 90.0;
constexpr double margin_right = 30.0;
constexpr double upper_top = 60.0;
constexpr double upper_bottom = 490.0;
constexpr double lower_top = 530.0;
constexpr double lower_bottom = 710.0;

// Names and messages are bytes; the document must be UTF-8.
std::string escape(const std::string& bytes) {
  const std::string text = valid_utf8(bytes);
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
    }
  }
  return out;
}

std::string fmt(double v, const char* format = "%.1f") {
  if (std::isnan(v)) return "nan";
  char buf[64];
  (void)std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string tick_label(double v) {
  if (std::fabs(v) < 1e-9) return "0";
  return fmt(v, "%g");
}

// About `target` round steps (1, 2 or 5 times a power of ten) across [lo, hi].
std::vector<double> nice_ticks(double lo, double hi, int target) {
  std::vector<double> ticks;
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range)) return ticks;
  const double raw = range / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  // Counted in whole steps, so that rounding cannot add or drop a tick.
  const double first = std::ceil(lo / step);
  const auto count = static_cast<long>(std::floor(hi / step + 1e-9) - first) + 1;
  for (long k = 0; k < count; ++k) {
    const double t = (first + static_cast<double>(k)) * step;
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

// One point per channel, or the minimum and maximum of every pixel column
// when channels outnumber pixels.
std::string series_path(std::size_t n, const std::function<double(std::size_t)>& x_px,
                        const std::function<double(std::size_t)>& y_value,
                        const std::function<double(double)>& y_px) {
  std::ostringstream d;
  bool pen_down = false;
  const bool decimate = static_cast<double>(n) > 2.0 * (plot_width - margin_left - margin_right);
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

}  // namespace

std::string render_svg(const FileResult& result) {
  const morvelt::Spectrum& s = result.spectrum;
  const morvelt::Analysis& a = result.analysis;
  const std::vector<double>& counts = s.counts;
  // The layer's significance, on which its decisions rest, against -sigma.
  const std::vector<double>& response = a.response_sd;
  const std::size_t n = counts.size();
  const std::vector<double> threshold(n, -a.sigma);
  std::vector<const morvelt::Peak*> reported;
  std::vector<const morvelt::Peak*> flagged;
  for (const morvelt::Peak& p : a.peaks)
    (p.flag == morvelt::Flag::none ? reported : flagged).push_back(&p);
  const double first = s.first_channel;
  const double last = first + static_cast<double>(n > 0 ? n - 1 : 0);

  // The x axis is in keV when the calibration rises over the whole spectrum.
  bool in_kev = s.energy.has_value() && n > 1;
  if (in_kev) {
    double previous = s.energy->energy(first);
    for (std::size_t i = 1; i < n && in_kev; ++i) {
      const double e = s.energy->energy(first + static_cast<double>(i));
      in_kev = std::isfinite(e) && e > previous;
      previous = e;
    }
  }
  auto x_value = [&](double channel) { return in_kev ? s.energy->energy(channel) : channel; };
  double x_lo = x_value(first);
  double x_hi = x_value(last);
  if (!(x_hi > x_lo)) {
    x_lo -= 0.5;
    x_hi += 0.5;
  }
  auto x_px = [&](double value) {
    return margin_left + (value - x_lo) / (x_hi - x_lo) * (plot_width - margin_left - margin_right);
  };
  auto channel_px = [&](std::size_t i) { return x_px(x_value(first + static_cast<double>(i))); };

  // Upper panel: log10 of the counts; zeros sit on the bottom edge.
  double min_positive = std::numeric_limits<double>::infinity();
  double max_count = 0.0;
  for (double c : counts) {
    if (c > 0.0) min_positive = std::min(min_positive, c);
    max_count = std::max(max_count, c);
  }
  double log_lo = std::isfinite(min_positive) ? std::floor(std::log10(min_positive)) : 0.0;
  double log_hi = max_count > 0.0 ? std::log10(max_count) : 1.0;
  log_hi = std::max(log_hi, log_lo + 1.0);
  log_hi += 0.15 * (log_hi - log_lo) + 0.2;  // room for the peak labels
  auto upper_px = [&](double count) {
    const double l = count > 0.0 ? std::max(std::log10(count), log_lo) : log_lo;
    return upper_bottom - (l - log_lo) / (log_hi - log_lo) * (upper_bottom - upper_top);
  };

  // Lower panel: response and threshold on a symmetric log scale, linear
  // within the typical threshold, so that weak peaks show beside strong ones.
  std::vector<double> magnitudes;
  double r_lo = 0.0;
  double r_hi = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(threshold[i]) && threshold[i] != 0.0) {
      magnitudes.push_back(std::fabs(threshold[i]));
    }
    for (double v : {response[i], threshold[i]}) {
      if (std::isfinite(v)) {
        r_lo = std::min(r_lo, v);
        r_hi = std::max(r_hi, v);
      }
    }
  }
  double linear = 1.0;
  if (!magnitudes.empty()) {
    std::nth_element(magnitudes.begin(),
                     magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2),
                     magnitudes.end());
    linear = magnitudes[magnitudes.size() / 2];
  }
  auto symlog = [&](double v) { return std::copysign(std::log10(1.0 + std::fabs(v) / linear), v); };
  double s_lo = std::min(symlog(r_lo), -0.3);
  double s_hi = std::max(symlog(r_hi), 0.3);
  const double pad = 0.05 * (s_hi - s_lo);
  s_lo -= pad;
  s_hi += pad;
  auto lower_px = [&](double v) {
    return lower_bottom - (symlog(v) - s_lo) / (s_hi - s_lo) * (lower_bottom - lower_top);
  };
  // Ticks at 0 and at powers of ten beyond the linear zone.
  std::vector<double> lower_ticks = {0.0};
  {
    const int lowest = static_cast<int>(std::ceil(std::log10(linear * 2.0)));
    for (int k = lowest; k < 20; ++k) {
      const double t = std::pow(10.0, k);
      const bool up = symlog(t) <= s_hi;
      const bool down = -symlog(t) >= s_lo;
      if (!up && !down) break;
      if (up) lower_ticks.push_back(t);
      if (down) lower_ticks.push_back(-t);
    }
    // Thin to at most three ticks on either side.
    std::vector<double> thinned = {0.0};
    for (int sign : {1, -1}) {
      std::vector<double> side;
      for (double t : lower_ticks) {
        if (t * sign > 0.0) side.push_back(t);
      }
      const std::size_t stride = side.size() > 3 ? (side.size() + 2) / 3 : 1;
      for (std::size_t k = side.size(); k-- > 0;) {
        if ((side.size() - 1 - k) % stride == 0) thinned.push_back(side[k]);
      }
    }
    lower_ticks = thinned;
  }

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << plot_width << "\" height=\""
      << plot_height << "\" viewBox=\"0 0 " << plot_width << ' ' << plot_height
      << "\" font-family=\"sans-serif\">\n"
      << "<style>.axis{stroke:#222;stroke-width:1;fill:none}.grid{stroke:#ddd;stroke-width:1}"
         ".tick{font-size:12px;fill:#222}.label{font-size:14px;fill:#222}"
         ".counts{stroke:#1f4e9c;stroke-width:1;fill:none}"
         ".response{stroke:#1f77b4;stroke-width:1;fill:none}"
         ".threshold{stroke:#d62728;stroke-width:1;stroke-dasharray:5,3;fill:none}"
         ".peak{stroke:#e67e22;stroke-width:1;stroke-dasharray:2,3}"
         ".marker{fill:#e67e22}.peak-label{font-size:10px;fill:#a04000}"
         ".flagged{stroke:#999;stroke-width:1;stroke-dasharray:1,4}.flagged-marker{fill:none;"
         "stroke:#777;stroke-width:1}</style>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  const std::string unit = in_kev ? "energy (keV)" : "channel";
  svg << "<text class=\"label\" x=\"" << margin_left << "\" y=\"28\" font-weight=\"bold\">"
      << escape(result.name) << "</text>\n"
      << "<text class=\"tick\" x=\"" << margin_left << "\" y=\"46\">" << n
      << (n == 1 ? " channel, " : " channels, ") << escape(a.width.describe()) << ", sigma "
      << formatted("%g", a.sigma) << ", " << reported.size() << " peak"
      << (reported.size() == 1 ? "" : "s") << ", flagged: " << escape(describe_flagged(a))
      << " (labels: " << (in_kev ? "keV" : "channel") << ")</text>\n";

  // Grid and x ticks, shared by both panels.
  const std::vector<double> x_ticks = nice_ticks(x_lo, x_hi, 10);
  for (double t : x_ticks) {
    const std::string x = fmt(x_px(t));
    svg << "<line class=\"grid\" x1=\"" << x << "\" y1=\"" << upper_top << "\" x2=\"" << x
        << "\" y2=\"" << upper_bottom << "\"/>"
        << "<line class=\"grid\" x1=\"" << x << "\" y1=\"" << lower_top << "\" x2=\"" << x
        << "\" y2=\"" << lower_bottom << "\"/>"
        << "<line class=\"axis\" x1=\"" << x << "\" y1=\"" << upper_bottom << "\" x2=\"" << x
        << "\" y2=\"" << upper_bottom + 5 << "\"/>"
        << "<line class=\"axis\" x1=\"" << x << "\" y1=\"" << lower_bottom << "\" x2=\"" << x
        << "\" y2=\"" << lower_bottom + 5 << "\"/>"
        << "<text class=\"tick\" x=\"" << x << "\" y=\"" << lower_bottom + 19
        << "\" text-anchor=\"middle\">" << tick_label(t) << "</text>\n";
  }
  svg << "<text class=\"label\" x=\"" << fmt((margin_left + plot_width - margin_right) / 2)
      << "\" y=\"" << lower_bottom + 42 << "\" text-anchor=\"middle\">" << unit << "</text>\n";

  // Upper y axis: decades labelled, 2..9 as minor ticks.
  for (int k = static_cast<int>(log_lo); k <= static_cast<int>(std::floor(log_hi)); ++k) {
    const double decade = std::pow(10.0, k);
    const std::string y = fmt(upper_px(decade));
    svg << "<line class=\"grid\" x1=\"" << margin_left << "\" y1=\"" << y << "\" x2=\""
        << plot_width - margin_right << "\" y2=\"" << y << "\"/>"
        << "<line class=\"axis\" x1=\"" << margin_left - 6 << "\" y1=\"" << y << "\" x2=\""
        << margin_left << "\" y2=\"" << y << "\"/>"
        << "<text class=\"tick\" x=\"" << margin_left - 9 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">"
        << (k <= 5 && k >= 0 ? fmt(decade, "%.0f") : fmt(decade, "%.0e")) << "</text>\n";
    for (int m = 2; m <= 9; ++m) {
      const double minor = m * decade;
      if (std::log10(minor) > log_hi) break;
      const std::string ym = fmt(upper_px(minor));
      svg << "<line class=\"axis\" x1=\"" << margin_left - 3 << "\" y1=\"" << ym << "\" x2=\""
          << margin_left << "\" y2=\"" << ym << "\"/>";
    }
    svg << '\n';
  }
  svg << "<text class=\"label\" transform=\"translate(24," << fmt((upper_top + upper_bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">counts per channel</text>\n";

  // Lower y axis.
  for (double t : lower_ticks) {
    const std::string y = fmt(lower_px(t));
    svg << "<line class=\"grid\" x1=\"" << margin_left << "\" y1=\"" << y << "\" x2=\""
        << plot_width - margin_right << "\" y2=\"" << y << "\"/>"
        << "<line class=\"axis\" x1=\"" << margin_left - 6 << "\" y1=\"" << y << "\" x2=\""
        << margin_left << "\" y2=\"" << y << "\"/>"
        << "<text class=\"tick\" x=\"" << margin_left - 9 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">" << tick_label(t) << "</text>\n";
  }
  svg << "<text class=\"label\" transform=\"translate(24," << fmt((lower_top + lower_bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">significance (sym. log)</text>\n";

  // Data.
  svg << "<path class=\"counts\" d=\""
      << series_path(
             n, channel_px, [&](std::size_t i) { return counts[i]; },
             [&](double c) { return upper_px(c); })
      << "\"/>\n";
  svg << "<path class=\"threshold\" d=\""
      << series_path(
             n, channel_px, [&](std::size_t i) { return threshold[i]; },
             [&](double v) { return lower_px(v); })
      << "\"/>\n";
  svg << "<path class=\"response\" d=\""
      << series_path(
             n, channel_px, [&](std::size_t i) { return response[i]; },
             [&](double v) { return lower_px(v); })
      << "\"/>\n";

  // Peaks: a dotted line through both panels, a marker above the counts and
  // on the response, and the position (or energy) as label.
  // A flat stretch gives the parabola no vertex (a NaN position); such a
  // peak is drawn at its channel.
  auto peak_x = [&](const morvelt::Peak& p) {
    return x_px(x_value(std::isfinite(p.position) ? p.position : static_cast<double>(p.channel)));
  };
  auto tooltip = [&](const morvelt::Peak& p) {
    std::string t =
        "channel " + std::to_string(p.channel) + ", position " + fmt(p.position, "%.3f");
    if (std::isfinite(p.energy_kev)) t += ", " + fmt(p.energy_kev, "%.3f") + " keV";
    t += ", significance " + fmt(p.significance, "%.2f") + ", fwhm " + fmt(p.fwhm, "%.3f");
    if (std::isfinite(p.area))
      t += ", area " + fmt(p.area, "%.1f") + " +- " + fmt(p.area_sd, "%.1f");
    if (p.flag != morvelt::Flag::none) {
      t += ", flagged: " + std::string(morvelt::flag_name(p.flag)) + " (" +
           morvelt::flag_reason(p.flag) + ")";
    }
    return t;
  };
  auto index_of = [&](const morvelt::Peak& p) {
    return static_cast<std::size_t>(p.channel - s.first_channel);
  };
  // Where labels would overlap, the most significant peak keeps its label;
  // every peak keeps its marker and tooltip.
  std::vector<std::size_t> by_significance(reported.size());
  for (std::size_t k = 0; k < by_significance.size(); ++k) by_significance[k] = k;
  std::stable_sort(by_significance.begin(), by_significance.end(),
                   [&](std::size_t x, std::size_t y) {
                     return reported[x]->significance > reported[y]->significance;
                   });
  std::vector<bool> labelled(reported.size(), false);
  std::vector<double> label_x;
  for (std::size_t k : by_significance) {
    const double x = peak_x(*reported[k]);
    bool clear = true;
    for (double other : label_x) clear = clear && std::fabs(other - x) >= 11.0;
    if (clear) {
      labelled[k] = true;
      label_x.push_back(x);
    }
  }
  svg << "<g id=\"peaks\">\n";
  for (std::size_t k = 0; k < reported.size(); ++k) {
    const morvelt::Peak& p = *reported[k];
    const std::size_t index = index_of(p);
    const double x = peak_x(p);
    const double y_top = upper_px(std::max(counts[index], 0.0));
    const double y_resp = lower_px(response[index]);
    const double shown = in_kev ? p.energy_kev : p.position;
    const std::string label = std::isfinite(shown) ? fmt(shown) : "ch " + std::to_string(p.channel);
    svg << "<g class=\"peak-mark\"><title>" << tooltip(p) << "</title>"
        << "<line class=\"peak\" x1=\"" << fmt(x) << "\" y1=\"" << fmt(y_top - 4) << "\" x2=\""
        << fmt(x) << "\" y2=\"" << lower_bottom << "\"/>"
        << "<path class=\"marker\" d=\"M" << fmt(x) << ',' << fmt(y_top - 3) << "l-4,-7h8z\"/>"
        << "<circle class=\"marker\" cx=\"" << fmt(x) << "\" cy=\"" << fmt(y_resp)
        << "\" r=\"2.5\"/>";
    if (labelled[k]) {
      svg << "<text class=\"peak-label\" transform=\"translate(" << fmt(x + 3) << ','
          << fmt(y_top - 13) << ") rotate(-90)\">" << label << "</text>";
    }
    svg << "</g>\n";
  }
  svg << "</g>\n";
  // Flagged candidates apart: grey, hollow, unlabelled, their reason in the
  // tooltip, so that nothing the layer set aside vanishes from the picture.
  svg << "<g id=\"flagged\">\n";
  for (const morvelt::Peak* f : flagged) {
    const morvelt::Peak& p = *f;
    const std::size_t index = index_of(p);
    const double x = peak_x(p);
    const double y_top = upper_px(std::max(counts[index], 0.0));
    const double y_resp = lower_px(response[index]);
    svg << "<g class=\"flagged-mark\" data-flag=\"" << morvelt::flag_name(p.flag) << "\"><title>"
        << tooltip(p) << "</title>"
        << "<line class=\"flagged\" x1=\"" << fmt(x) << "\" y1=\"" << fmt(y_top - 4) << "\" x2=\""
        << fmt(x) << "\" y2=\"" << lower_bottom << "\"/>"
        << "<path class=\"flagged-marker\" d=\"M" << fmt(x) << ',' << fmt(y_top - 3)
        << "l-4,-7h8z\"/>"
        << "<circle class=\"flagged-marker\" cx=\"" << fmt(x) << "\" cy=\"" << fmt(y_resp)
        << "\" r=\"2.5\"/></g>\n";
  }
  svg << "</g>\n";

  // Frames and legend last, so that they sit on top.
  svg << "<rect class=\"axis\" x=\"" << margin_left << "\" y=\"" << upper_top << "\" width=\""
      << plot_width - margin_left - margin_right << "\" height=\"" << upper_bottom - upper_top
      << "\"/>\n"
      << "<rect class=\"axis\" x=\"" << margin_left << "\" y=\"" << lower_top << "\" width=\""
      << plot_width - margin_left - margin_right << "\" height=\"" << lower_bottom - lower_top
      << "\"/>\n";
  const double lx = plot_width - margin_right - 200;
  const double ly = lower_top + 14;
  svg << "<rect x=\"" << lx - 8 << "\" y=\"" << ly - 11 << "\" width=\"200\" height=\"52\" "
      << "fill=\"white\" fill-opacity=\"0.85\" stroke=\"#bbb\"/>"
      << "<line class=\"response\" x1=\"" << lx << "\" y1=\"" << ly - 4 << "\" x2=\"" << lx + 30
      << "\" y2=\"" << ly - 4 << "\"/><text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly
      << "\">significance</text>"
      << "<line class=\"threshold\" x1=\"" << lx << "\" y1=\"" << ly + 12 << "\" x2=\"" << lx + 30
      << "\" y2=\"" << ly + 12 << "\"/><text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly + 16
      << "\">-sigma</text>"
      << "<path class=\"flagged-marker\" d=\"M" << lx + 15 << ',' << ly + 32 << "l-4,-7h8z\"/>"
      << "<text class=\"tick\" x=\"" << lx + 36 << "\" y=\"" << ly + 32
      << "\">flagged candidate</text>\n";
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
