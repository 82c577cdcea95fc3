#include "measured.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "searches.h"
#include "text.h"

namespace quality {

namespace {

// A reported peak is taken as shown by the counts when its net area above a
// local linear baseline is at least this many standard deviations.
constexpr double support_sigma = 2.0;
constexpr double hpge_tolerance = 2.0;         // channels
constexpr std::size_t listed_unsupported = 8;  // positions listed in the summary
// The strong lines' areas against a window sum (one spectrum's lines).
constexpr const char* area_check_spectrum = "eu_calib_7cm.counts";
constexpr double window_reach = 2.0;  // FWHM either side of the line
constexpr double band_near = 3.0;     // FWHM: the continuum's bands
constexpr double band_far = 5.0;
constexpr double strong_net_sd = 100.0;
// The window over the fit's continuum reaches this many of the fitted tail's
// lengths further down than window_reach, so that it holds the tail the fit
// puts under the line (all but about e^-5 of the tail's counts).
constexpr double tail_reach = 5.0;
constexpr double fwhm_per_sd = 2.3548200450309493;  // 2 sqrt(2 ln 2)

struct Line {
  double channel;
  double tolerance;  // channels
  double energy;     // keV; NaN for scintillator lines
  std::string label;
};

struct Measured {
  std::string name;
  std::string detector;  // "hpge" or "scintillator"
  std::vector<double> calibration;
  std::vector<double> energies;  // hpge lines, converted once the calibration is known
  std::vector<std::string> energy_labels;
  std::vector<Line> lines;
};

std::string rest_of(std::istringstream& in) {
  std::string text;
  std::getline(in, text);
  const auto start = text.find_first_not_of(" \t");
  return start == std::string::npos ? "" : text.substr(start);
}

double channel_of(const std::vector<double>& c, double energy) {
  morvelt::EnergyCalibration cal{c};
  double x = (energy - c[0]) / c[1];
  for (int i = 0; i < 50; ++i) {
    const double slope = (cal.energy(x + 0.5) - cal.energy(x - 0.5));
    x -= (cal.energy(x) - energy) / slope;
  }
  return x;
}

std::vector<Measured> read_lines(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<Measured> all;
  std::string text;
  int number = 0;
  while (std::getline(file, text)) {
    ++number;
    std::istringstream in(text);
    std::string keyword;
    if (!(in >> keyword) || keyword[0] == '#') continue;
    const auto bad = [&](const std::string& why) {
      std::string where = path;
      where += ":" + std::to_string(number) + ": ";
      return std::runtime_error(where + why);
    };
    if (keyword == "spectrum") {
      Measured m;
      in >> m.detector;
      m.name = rest_of(in);
      if ((m.detector != "hpge" && m.detector != "scintillator") || m.name.empty()) {
        throw bad("want: spectrum hpge|scintillator NAME");
      }
      all.push_back(m);
      continue;
    }
    if (all.empty()) throw bad(keyword + " before any spectrum");
    Measured& m = all.back();
    if (keyword == "energy") {
      double c = 0.0;
      while (in >> c) m.calibration.push_back(c);
      if (m.calibration.size() < 2) throw bad("want: energy C0 C1 [C2 ...]");
    } else if (keyword == "line") {
      double kev = 0.0;
      if (!(in >> kev) || m.detector != "hpge") throw bad("want: line KEV LABEL (hpge only)");
      m.energies.push_back(kev);
      m.energy_labels.push_back(rest_of(in));
    } else if (keyword == "peak") {
      double channel = 0.0;
      double fwhm = 0.0;
      if (!(in >> channel >> fwhm) || !(fwhm > 0.0)) throw bad("want: peak CHANNEL FWHM LABEL");
      m.lines.push_back({channel, 0.5 * fwhm, std::nan(""), rest_of(in)});
    } else {
      throw bad("unknown keyword " + keyword);
    }
  }
  for (Measured& m : all) {
    if (m.energies.empty()) continue;
    if (m.calibration.empty())
      throw std::runtime_error(path + ": " + m.name + ": lines need an energy calibration");
    for (std::size_t i = 0; i < m.energies.size(); ++i) {
      m.lines.push_back({channel_of(m.calibration, m.energies[i]), hpge_tolerance, m.energies[i],
                         m.energy_labels[i]});
    }
    std::sort(m.lines.begin(), m.lines.end(),
              [](const Line& a, const Line& b) { return a.channel < b.channel; });
  }
  return all;
}

bool read_counts(const std::string& path, std::vector<double>& counts) {
  std::ifstream file(path);
  if (!file) return false;
  counts.clear();
  double x = 0.0;
  while (file >> x) counts.push_back(x);
  if (!file.eof()) throw std::runtime_error(path + ": not one count per line");
  return true;
}

// Whether the counts show a peak where one is reported: its net counts
// within one FWHM (the peak's FWHM as reported) over their standard
// deviation, above a straight line fitted to the channels 1.5 to 4 FWHM
// either side or above the level of either side alone, whichever shows it
// best, leaving out channels near other reported peaks (where that leaves
// too few, the bands reach out to 8 FWHM, and failing that the neighbours
// stay in). A step in the continuum passes that test, so the counts within
// one FWHM must not lie clearly (one standard deviation) below either side's
// own straight line carried to the peak, unless a reported neighbour on that side explains it; if
// they do not, the result is -1.
double support(const std::vector<double>& counts, const morvelt::Analysis& a, std::size_t k) {
  const morvelt::Peak& p = a.peaks[k];
  const double f = std::max(p.fwhm, 1.0);
  const auto n = static_cast<long>(counts.size());
  const auto near_other = [&](double x) {
    for (std::size_t j = 0; j < a.peaks.size(); ++j) {
      if (j != k && std::fabs(a.peaks[j].position - x) < 1.5 * std::max(a.peaks[j].fwhm, 1.0)) {
        return true;
      }
    }
    return false;
  };
  // A shoulder on a neighbour's flank does not rise above that side either.
  const auto neighbour_within = [&](double reach) {
    for (std::size_t j = 0; j < a.peaks.size(); ++j) {
      const double d = a.peaks[j].position - p.position;
      if (j != k && (reach < 0.0 ? d < 0.0 && d >= reach : d > 0.0 && d <= reach)) return true;
    }
    return false;
  };
  double gross = 0.0;
  double width = 0.0;
  for (long i = std::lround(p.position - f); i <= std::lround(p.position + f); ++i) {
    if (i < 0 || i >= n) continue;
    gross += counts[static_cast<std::size_t>(i)];
    width += 1.0;
  }
  struct Tries {
    double reach;
    bool skip_neighbours;
  };
  for (const Tries t : {Tries{4.0, true}, Tries{8.0, true}, Tries{4.0, false}}) {
    double s = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double band_n[2] = {};  // 1.5 to `reach` FWHM away, below and above
    double band_sum[2] = {};
    double side_x[2] = {};  // each side's own line
    double side_xx[2] = {};
    double side_xy[2] = {};
    for (long i = std::lround(p.position - t.reach * f); i <= std::lround(p.position + t.reach * f);
         ++i) {
      const double d = static_cast<double>(i) - p.position;
      if (i < 0 || i >= n || std::fabs(d) < 1.5 * f) continue;
      if (t.skip_neighbours && near_other(static_cast<double>(i))) continue;
      const double y = counts[static_cast<std::size_t>(i)];
      const int side = d < 0.0 ? 0 : 1;
      s += 1.0;
      sx += d;
      sy += y;
      sxx += d * d;
      sxy += d * y;
      band_n[side] += 1.0;
      band_sum[side] += y;
      side_x[side] += d;
      side_xx[side] += d * d;
      side_xy[side] += d * y;
    }
    if (band_n[0] < 2.0 || band_n[1] < 2.0) continue;
    for (int side = 0; side < 2; ++side) {
      const double m = band_n[side];
      const double side_det = m * side_xx[side] - side_x[side] * side_x[side];
      const double side_slope = m >= 3.0 && side_det > 0.0
                                    ? (m * side_xy[side] - side_x[side] * band_sum[side]) / side_det
                                    : 0.0;
      const double at_peak = (band_sum[side] - side_slope * side_x[side]) / m;
      // Clearly below: by more than one standard deviation of the difference.
      const double centroid = side_x[side] / m;
      const double spread = side_xx[side] - side_x[side] * centroid;
      const double lever = side_slope != 0.0 ? centroid * centroid / spread : 0.0;
      const double sd =
          std::sqrt(gross / (width * width) + std::max(at_peak, 1.0) * (1.0 / m + lever));
      const bool above_peak = gross / width < at_peak - sd;
      if (above_peak && !neighbour_within(side == 0 ? -t.reach * f : t.reach * f)) return -1.0;
    }
    // Net counts over their deviation for a baseline of `level` per channel
    // at the peak and `slope`, estimated from `used` channels.
    const auto significance = [&](double level, double slope, double used) {
      double base = 0.0;
      for (long i = std::lround(p.position - f); i <= std::lround(p.position + f); ++i) {
        if (i >= 0 && i < n) base += level + slope * (static_cast<double>(i) - p.position);
      }
      const double variance = gross + width * width * std::max(level, 1.0) / used;
      return (gross - base) / std::sqrt(std::max(variance, 1.0));
    };
    const double det = s * sxx - sx * sx;
    const double slope = (s * sxy - sx * sy) / det;
    const double linear = significance((sy - slope * sx) / s, slope, s);
    // A neighbour or a hump on one side lifts the line; either side's own
    // level alone may then show the peak.
    const double below = significance(band_sum[0] / band_n[0], 0.0, band_n[0]);
    const double above = significance(band_sum[1] / band_n[1], 0.0, band_n[1]);
    return std::max(linear, std::max(below, above));
  }
  return std::nan("");  // at an end: nothing to compare with on one side
}

std::string fmt(const char* format, double x) {
  return std::isfinite(x) ? formatted(format, x) : "–";
}

// One search of a measured spectrum with no width given.
struct Searched {
  morvelt::Analysis reported;  // the reported peaks alone
  std::vector<morvelt::Peak> flagged;
};

Searched search_measured(const Measured& m, const morvelt::SpectrumView& view, bool fit) {
  morvelt::SearchOptions options;
  options.include_flagged = true;
  set_fit(options, fit);
  Searched s;
  try {
    s.reported = morvelt::find_peaks(view, options);
  } catch (const morvelt::ArgumentError& e) {
    throw std::runtime_error(m.name + ": " + e.what());
  }
  std::vector<morvelt::Peak> everything;
  everything.swap(s.reported.peaks);
  for (const morvelt::Peak& p : everything) {
    (p.flag == morvelt::Flag::none ? s.reported.peaks : s.flagged).push_back(p);
  }
  return s;
}

struct LineMatch {
  std::vector<int> line_of;  // per reported peak, the line it finds; -1 for none
  std::string missed;
  std::size_t found = 0;
};

// Each line by the nearest reported peak within its tolerance.
LineMatch match_lines(const Measured& m, const Searched& s) {
  const std::vector<morvelt::Peak>& peaks = s.reported.peaks;
  LineMatch r;
  r.line_of.assign(peaks.size(), -1);
  // A missed line may have been found and flagged.
  const auto flagged_near = [&](const Line& line) {
    for (const morvelt::Peak& p : s.flagged) {
      if (std::fabs(p.position - line.channel) <= line.tolerance) {
        return std::string(" (flagged ") + morvelt::flag_name(p.flag) + ")";
      }
    }
    return std::string();
  };
  for (std::size_t l = 0; l < m.lines.size(); ++l) {
    const Line& line = m.lines[l];
    int best = -1;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      const double d = std::fabs(peaks[k].position - line.channel);
      if (d <= line.tolerance &&
          (best < 0 ||
           d < std::fabs(peaks[static_cast<std::size_t>(best)].position - line.channel))) {
        best = static_cast<int>(k);
      }
    }
    if (best >= 0) {
      ++r.found;
      r.line_of[static_cast<std::size_t>(best)] = static_cast<int>(l);
    } else {
      r.missed += (r.missed.empty() ? "" : ", ") + line.label + flagged_near(line);
    }
  }
  return r;
}

// The net counts of a window window_reach FWHM either side of `centre` above
// a straight line fitted to the bands band_near to band_far FWHM either side,
// and their standard deviation.
struct WindowSum {
  double net = std::nan("");
  double sd = std::nan("");
};

WindowSum window_sum(const std::vector<double>& counts, double centre, double fwhm) {
  const auto n = static_cast<long>(counts.size());
  double s = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double sxy = 0.0;
  for (long i = std::lround(centre - band_far * fwhm); i <= std::lround(centre + band_far * fwhm);
       ++i) {
    const double d = static_cast<double>(i) - centre;
    if (i < 0 || i >= n || std::fabs(d) < band_near * fwhm) continue;
    const double y = counts[static_cast<std::size_t>(i)];
    s += 1.0;
    sx += d;
    sy += y;
    sxx += d * d;
    sxy += d * y;
  }
  WindowSum w;
  const double det = s * sxx - sx * sx;
  if (s < 4.0 || !(det > 0.0)) return w;
  const double slope = (s * sxy - sx * sy) / det;
  const double level = (sy - slope * sx) / s;  // the line at the centre
  double gross = 0.0;
  double base = 0.0;
  double width = 0.0;
  for (long i = std::lround(centre - window_reach * fwhm);
       i <= std::lround(centre + window_reach * fwhm); ++i) {
    if (i < 0 || i >= n) continue;
    gross += counts[static_cast<std::size_t>(i)];
    base += level + slope * (static_cast<double>(i) - centre);
    width += 1.0;
  }
  w.net = gross - base;
  w.sd = std::sqrt(gross + width * width * std::max(level, 1.0) / s);
  return w;
}

// A fit region's continuum at the file's channel x: its polynomial (or that
// polynomial's exponential) and its step, as the layer documents FitRegion;
// its derivatives by the terms of FitRegion::continuum_covariance into `by`.
double fitted_continuum(const morvelt::FitRegion& r, double x, double (&by)[4]) {
  const double d = x - r.centre;
  double p = r.continuum[0] + r.continuum[1] * d;
  if (r.continuum_terms == 3) p += r.continuum[2] * (d * d);
  double c = r.continuum_exponential ? std::exp(p) : p;
  const double scale = r.continuum_exponential ? c : 1.0;
  by[0] = scale;
  by[1] = scale * d;
  by[2] = r.continuum_terms == 3 ? scale * (d * d) : 0.0;
  by[3] = 0.0;
  if (r.continuum_step && r.step_fwhm > 0.0) {
    const double sd = r.step_fwhm / fwhm_per_sd;
    by[3] = 0.5 * std::erfc((x - r.step_place) / (std::sqrt(2.0) * sd));
    c += r.step_height * by[3];
  }
  return c;
}

// The net counts of a window above the continuum the fit found under `p`:
// window_reach FWHM either side, the low side further by tail_reach tail
// lengths where the region's members have a tail, both within the region
// (the continuum is known nowhere else). Its s.d. holds the window's counts
// and the fitted continuum's own covariance (its sum over the window).
struct FittedWindow {
  double net = std::nan("");
  double sd = std::nan("");
  bool clipped = false;  // the region ends inside the reach asked for
};

FittedWindow fitted_window_sum(const std::vector<double>& counts, const morvelt::Analysis& a,
                               const morvelt::Peak& p) {
  FittedWindow w;
  if (p.region < 0 || static_cast<std::size_t>(p.region) >= a.regions.size()) return w;
  const morvelt::FitRegion& r = a.regions[static_cast<std::size_t>(p.region)];
  const double below =
      window_reach * p.fwhm + (r.tail_fraction > 0.0 ? tail_reach * r.tail_length : 0.0);
  const long want_low = std::lround(p.position - below);
  const long want_high = std::lround(p.position + window_reach * p.fwhm);
  const long low = std::max<long>(want_low, r.first);
  const long high = std::min<long>(want_high, r.last);
  w.clipped = low != want_low || high != want_high;
  double gross = 0.0;
  double base = 0.0;
  double by_term[4] = {};  // the sum's derivatives by the continuum's terms
  for (long c = low; c <= high; ++c) {
    const long i = c - a.first_channel;
    if (i < 0 || i >= static_cast<long>(counts.size())) return w;
    gross += counts[static_cast<std::size_t>(i)];
    double by[4] = {};
    base += fitted_continuum(r, static_cast<double>(c), by);
    for (int k = 0; k < 4; ++k) by_term[k] += by[k];
  }
  if (high < low) return w;
  double variance = gross;
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) variance += by_term[j] * r.continuum_covariance[j][k] * by_term[k];
  }
  w.net = gross - base;
  w.sd = std::sqrt(variance);
  return w;
}

// The strong lines of one spectrum: each search's area against the window
// sum, for the lines that stand alone (no other listed line within
// window_reach + band_far FWHM) and whose window sum is known to 1 %.
void area_check(const Measured& m, const std::vector<double>& counts, const Searched& fitted,
                const Searched& plain, MeasuredSummary& summary, std::ostream& out) {
  const LineMatch fitted_lines = match_lines(m, fitted);
  const LineMatch plain_lines = match_lines(m, plain);
  const auto area_of = [](const Searched& s, const LineMatch& match, std::size_t line) {
    for (std::size_t k = 0; k < match.line_of.size(); ++k) {
      if (match.line_of[k] == static_cast<int>(line)) return s.reported.peaks[k];
    }
    morvelt::Peak none{};
    none.area = std::nan("");
    none.fwhm = std::nan("");
    return none;
  };
  out << "The strong lines of `" << m.name << "`: lines with no other listed line within "
      << window_reach + band_far << " FWHM and a window sum of at least " << strong_net_sd
      << " s.d. (the first window sum). *Own baseline*: each search's area over the net counts of "
      << "a window " << window_reach << " FWHM either side (the FWHM the layer reports there) "
      << "above a straight line fitted " << band_near << " to " << band_far
      << " FWHM either side (which holds whatever lies there: a neighbour, the line's own tail).";
  if (fit_available) {
    out << " *Fit's continuum*: the fitted search's area over the net counts above the continuum "
        << "its region fitted under the line (polynomial or its exponential, and a step where the "
        << "region has one), summed over a window " << window_reach << " FWHM either side and, "
        << "where the region's lines have a low-energy tail, " << tail_reach
        << " tail lengths further down, so that it holds the tail the fit puts under the line "
        << "(* where the region ends first); its s.d. from the window's counts and the "
        << "fitted continuum's covariance. The goal reads this column.";
  }
  out << "\n\n| line | own baseline: window sum | sd | layer / window |"
      << (fit_available ? " layer + fit / window | fit's continuum: window sum | sd | "
                          "layer + fit / window |"
                        : "")
      << "\n|---|---:|---:|---:|" << (fit_available ? "---:|---:|---:|---:|" : "") << "\n";
  const int fitted_index = static_cast<int>(Search::fitted);
  const int plain_index = static_cast<int>(Search::layer);
  summary.eu_worst[fitted_index] = fit_available ? 0.0 : std::nan("");
  summary.eu_worst[plain_index] = 0.0;
  summary.eu_worst_fit_continuum = fit_available ? 0.0 : std::nan("");
  const auto worse = [](double& worst, double ratio) {
    worst = std::isfinite(ratio) ? std::max(worst, std::fabs(ratio - 1.0)) : std::nan("");
  };
  for (std::size_t l = 0; l < m.lines.size(); ++l) {
    const morvelt::Peak f = area_of(fitted, fitted_lines, l);
    const morvelt::Peak p = area_of(plain, plain_lines, l);
    const double fwhm = std::isfinite(f.fwhm) ? f.fwhm : p.fwhm;
    if (!std::isfinite(fwhm)) continue;
    bool alone = true;
    for (std::size_t o = 0; o < m.lines.size(); ++o) {
      alone = alone && (o == l || std::fabs(m.lines[o].channel - m.lines[l].channel) >
                                      (window_reach + band_far) * fwhm);
    }
    const WindowSum w = window_sum(counts, m.lines[l].channel, fwhm);
    if (!alone || !(w.net >= strong_net_sd * w.sd)) continue;
    ++summary.eu_lines;
    const double plain_ratio = p.area / w.net;
    worse(summary.eu_worst[plain_index], plain_ratio);
    const double fitted_ratio = f.area / w.net;
    worse(summary.eu_worst[fitted_index], fitted_ratio);
    out << "| " << m.lines[l].label << " | " << fmt("%.0f", w.net) << " | " << fmt("%.0f", w.sd)
        << " | " << fmt("%.4f", plain_ratio) << " |";
    if (fit_available) {
      const FittedWindow c =
          std::isfinite(f.area) ? fitted_window_sum(counts, fitted.reported, f) : FittedWindow{};
      const double same_ratio = f.area / c.net;
      worse(summary.eu_worst_fit_continuum, same_ratio);
      out << " " << fmt("%.4f", fitted_ratio) << " | " << fmt("%.0f", c.net)
          << (c.clipped ? "*" : "") << " | " << fmt("%.0f", c.sd) << " | "
          << fmt("%.4f", same_ratio) << " |";
    }
    out << "\n";
  }
  if (!fit_available) summary.eu_worst[fitted_index] = std::nan("");
  out << "\n";
}

}  // namespace

MeasuredSummary write_measured_tables(std::ostream& out, const std::string& lines_file,
                                      const std::string& spectra_dir, bool list_peaks) {
  MeasuredSummary summary;
  std::ostringstream checks;
  const std::vector<Measured> all = read_lines(lines_file);
  if (!std::ifstream(spectra_dir + "/" + (all.empty() ? "" : all.front().name)) &&
      !std::ifstream(spectra_dir + "/SOURCES.md")) {
    out << "Skipped: no measured spectra in `" << spectra_dir << "` (give `--spectra DIR`).\n";
    return summary;
  }
  out << "The layer's search with no width given (automatic), sigma 3, on the spectra of `"
      << spectra_dir << "`, against the lines of `bench/quality/measured_lines.txt`. "
      << "A line is found by a reported peak within " << hpge_tolerance
      << " channels (HPGe) or half its FWHM (scintillators). A peak has no support in the counts "
         "when its net area within one FWHM, above a straight line fitted 1.5 to 4 FWHM either "
         "side (its FWHM as reported) or above either side's level alone, is below "
      << support_sigma
      << " standard deviations, or when the counts within one FWHM lie more than one "
         "standard deviation below either side's own straight line carried to the peak, with no "
         "other reported peak on "
         "that side (a step; shown as -1).\n\n";
  std::ostringstream details;
  bool header = false;
  struct {
    std::size_t spectra = 0, peaks = 0, flagged = 0, found = 0, lines = 0, unsupported = 0;
  } total;
  for (const Measured& m : all) {
    std::vector<double> counts;
    if (!read_counts(spectra_dir + "/" + m.name, counts)) {
      out << "- `" << m.name << "`: absent, skipped\n";
      continue;
    }
    if (!header) {
      out << "| spectrum | detector | width | peaks | flagged | lines found | no support in counts "
             "| lines missed |"
          << (fit_available ? " lines found without the fit |" : "")
          << "\n|---|---|---|---:|---:|---:|---:|---|" << (fit_available ? "---|" : "") << "\n";
      header = true;
    }
    morvelt::EnergyCalibration calibration{m.calibration};
    morvelt::SpectrumView view;
    view.counts = counts.data();
    view.length = counts.size();
    if (!m.calibration.empty()) view.energy = &calibration;
    // The table and listing show the layer as it runs by default (with the
    // fitting stage where the build has it); the other search's count beside.
    const Searched primary = search_measured(m, view, fit_available);
    const morvelt::Analysis& a = primary.reported;
    const std::vector<morvelt::Peak>& flagged = primary.flagged;
    const LineMatch lines = match_lines(m, primary);
    const std::vector<int>& line_of = lines.line_of;
    const std::string& missed = lines.missed;
    const std::size_t found = lines.found;
    summary.lines += static_cast<long long>(m.lines.size());
    summary.found[static_cast<int>(fit_available ? Search::fitted : Search::layer)] +=
        static_cast<long long>(found);
    std::string other_found;
    if (fit_available) {
      const Searched plain = search_measured(m, view, false);
      const LineMatch without = match_lines(m, plain);
      summary.found[static_cast<int>(Search::layer)] += static_cast<long long>(without.found);
      other_found = " | " + std::to_string(without.found) + " / " + std::to_string(m.lines.size()) +
                    (without.missed.empty() ? "" : " (" + without.missed + ")");
      if (m.name == area_check_spectrum) area_check(m, counts, primary, plain, summary, checks);
    } else if (m.name == area_check_spectrum) {
      area_check(m, counts, primary, primary, summary, checks);
    }
    std::size_t unsupported = 0;
    std::string where;
    std::vector<double> z(a.peaks.size());
    for (std::size_t k = 0; k < a.peaks.size(); ++k) {
      z[k] = support(counts, a, k);
      if (!(z[k] < support_sigma)) continue;
      ++unsupported;
      if (unsupported <= listed_unsupported) {
        where += (where.empty() ? "" : ", ") + fmt("%.1f", a.peaks[k].position);
      } else if (unsupported == listed_unsupported + 1) {
        where += ", …";
      }
    }
    out << "| `" << m.name << "` | " << m.detector << " | " << a.width.describe() << " | "
        << a.peaks.size() << " | " << flagged.size() << " | " << found << " / " << m.lines.size()
        << " | " << unsupported << (where.empty() ? "" : " (" + where + ")") << " | "
        << (missed.empty() ? "–" : missed) << other_found << " |\n";

    total.spectra += 1;
    total.peaks += a.peaks.size();
    total.flagged += flagged.size();
    total.found += found;
    total.lines += m.lines.size();
    total.unsupported += unsupported;

    if (!list_peaks) continue;
    details << "<details><summary><code>" << m.name << "</code>: " << a.peaks.size() << " peaks, "
            << flagged.size() << " flagged</summary>\n\n"
            << "| position | energy | significance | FWHM | area | area sd | counts net / sd | "
               "line |\n|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (std::size_t k = 0; k < a.peaks.size(); ++k) {
      const morvelt::Peak& p = a.peaks[k];
      details << "| " << fmt("%.2f", p.position) << " | " << fmt("%.2f", p.energy_kev) << " | "
              << fmt("%.1f", p.significance) << " | " << fmt("%.2f", p.fwhm) << " | "
              << fmt("%.0f", p.area) << " | " << fmt("%.0f", p.area_sd) << " | "
              << fmt("%.1f", z[k]) << " | "
              << (line_of[k] >= 0 ? m.lines[static_cast<std::size_t>(line_of[k])].label : "")
              << " |\n";
    }
    if (!flagged.empty()) {
      details << "\nFlagged: ";
      for (std::size_t k = 0; k < flagged.size(); ++k) {
        details << (k > 0 ? ", " : "") << fmt("%.2f", flagged[k].position) << " ("
                << morvelt::flag_name(flagged[k].flag) << ")";
      }
      details << "\n";
    }
    details << "\n</details>\n\n";
  }
  if (total.spectra > 0) {
    out << "| all " << total.spectra << " | | | " << total.peaks << " | " << total.flagged << " | "
        << total.found << " / " << total.lines << " | " << total.unsupported << " | |"
        << (fit_available ? " " + std::to_string(summary.found[static_cast<int>(Search::layer)]) +
                                " / " + std::to_string(total.lines) + " |"
                          : "")
        << "\n";
  }
  summary.ran = total.spectra > 0;
  out << "\n" << checks.str() << details.str();
  return summary;
}

}  // namespace quality
