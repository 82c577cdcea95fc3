#include "scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "text.h"

namespace quality {

namespace {

constexpr double match_tolerance = 0.5;  // FWHM
constexpr double edge_window = 3.0;      // FWHM either side of a Compton edge

// The reported peak nearest to x within tolerance, not `taken`; -1 if none.
int nearest(const std::vector<double>& positions, double x, double tolerance, int taken = -1) {
  const auto it = std::lower_bound(positions.begin(), positions.end(), x - tolerance);
  int best = -1;
  double best_distance = tolerance;
  for (auto p = it; p != positions.end() && *p <= x + tolerance; ++p) {
    const int index = static_cast<int>(p - positions.begin());
    const double distance = std::fabs(*p - x);
    if (index != taken && distance <= best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

bool inside(const EndZones& zones, double position) {
  return position >= zones.first && position <= zones.last;
}

double interior_channels(const EndZones& zones) {
  return std::min(zones.last, spectrum_channels - 1.0) - std::max(zones.first, 0.0);
}

// The overlap of [a, b] with [c, d].
double overlap(double a, double b, double c, double d) {
  return std::max(0.0, std::min(b, d) - std::max(a, c));
}

std::string percent(const Rate& r) {
  if (r.trials == 0) return "–";
  return fixed(100.0 * static_cast<double>(r.hits) / static_cast<double>(r.trials), 1);
}

std::string rate(const Tally& t, double per, int decimals) {
  if (t.exposure <= 0.0) return "–";
  return fixed(static_cast<double>(t.events) / t.exposure * per, decimals);
}

double fraction(const Rate& r) {
  return r.trials > 0 ? static_cast<double>(r.hits) / static_cast<double>(r.trials)
                      : std::numeric_limits<double>::quiet_NaN();
}

double per(const Tally& t, double unit) {
  return t.exposure > 0.0 ? static_cast<double>(t.events) / t.exposure * unit
                          : std::numeric_limits<double>::quiet_NaN();
}

// The goals the layer is tuned to, each read off the scores.
struct Goal {
  const char* what;
  double (*value)(const SearchScores&);
  double lo;  // met when lo <= value <= hi
  double hi;
  int decimals;
};

constexpr double any_value = std::numeric_limits<double>::infinity();

const Goal goal_rows[] = {
    {"2 x Lc found (%), ≥ 95",
     [](const SearchScores& s) { return 100.0 * fraction(s.found[twice_lc]); }, 95.0, any_value, 1},
    {"false peaks per 1,000 channels, worst continuum or quarter, ≤ 1",
     [](const SearchScores& s) {
       double worst = 0.0;
       for (const Tally& t : s.false_peaks) worst = std::max(worst, per(t, 1000.0));
       for (const Tally& t : s.false_by_quarter) worst = std::max(worst, per(t, 1000.0));
       return worst;
     },
     -any_value, 1.0, 2},
    {"end artefacts per spectrum, ≤ 0.02",
     [](const SearchScores& s) { return per(s.end_peaks, 1.0); }, -any_value, 0.02, 3},
    {"Compton-edge artefacts per edge, ≤ 0.05",
     [](const SearchScores& s) { return per(s.edge_peaks, 1.0); }, -any_value, 0.05, 3},
    {"1:1 doublets 1.5 FWHM apart resolved (%), ≥ 95",
     [](const SearchScores& s) { return 100.0 * fraction(s.resolved[1][0]); }, 95.0, any_value, 1},
    {"10:1 doublets 2 FWHM apart resolved (%), ≥ 90",
     [](const SearchScores& s) { return 100.0 * fraction(s.resolved[2][1]); }, 90.0, any_value, 1},
    {"position RMS of 10 x Lc peaks (FWHM), ≤ 0.035",
     [](const SearchScores& s) { return s.position_error.rms(); }, -any_value, 0.035, 4},
    {"mean area error of 10 x Lc peaks (%), within ±1",
     [](const SearchScores& s) { return 100.0 * s.area_error.mean(); }, -1.0, 1.0, 2},
    {"observed / stated area s.d., 0.85 to 1.15",
     [](const SearchScores& s) { return s.area_pull.sd(); }, 0.85, 1.15, 3},
};

void write_goals(std::ostream& out, const std::vector<WidthScores>& results) {
  out << "### Goals\n\n"
      << "The layer's figures against the goals (✓ met, ✗ not), "
      << (fit_available ? "without its fitting stage and with it (fit), " : "")
      << "the library's exact call in brackets; the tables below give the detail.\n\n| goal |";
  for (const WidthScores& r : results) out << " FWHM " << r.width.name << " |";
  out << "\n|---|";
  for (std::size_t i = 0; i < results.size(); ++i) out << "---:|";
  out << "\n";
  for (const Goal& g : goal_rows) {
    out << "| " << g.what << " |";
    for (const WidthScores& r : results) {
      const auto mark = [&](double x) { return x >= g.lo && x <= g.hi ? " ✓" : " ✗"; };
      const double layer = g.value(r.layer);
      const double library = g.value(r.library);
      out << " " << fixed(layer, g.decimals) << mark(layer);
      if (fit_available) {
        const double fitted = g.value(r.fitted);
        out << " · fit " << fixed(fitted, g.decimals) << mark(fitted);
      }
      out << " (" << fixed(library, g.decimals) << ") |";
    }
    out << "\n";
  }
  // Enough to judge whether a difference between two runs is more than noise.
  long long fewest_peaks = -1;
  long long fewest_doublets = -1;
  for (const WidthScores& r : results) {
    const long long peaks = r.layer.found[twice_lc].trials;
    const long long doublets = r.layer.resolved[1][0].trials;
    if (fewest_peaks < 0 || peaks < fewest_peaks) fewest_peaks = peaks;
    if (fewest_doublets < 0 || doublets < fewest_doublets) fewest_doublets = doublets;
  }
  if (!results.empty()) {
    const SearchScores& s = results.front().layer;
    out << "\nSample sizes per FWHM: at least " << fewest_peaks << " peaks of each area, "
        << fewest_doublets << " doublets of each separation and ratio, "
        << static_cast<long long>(s.end_peaks.exposure) << " spectra for the end artefacts, "
        << static_cast<long long>(s.edge_peaks.exposure) << " Compton edges.\n";
  }
  out << "\n";
}

template <class Cells>
void rows(std::ostream& out, const std::vector<WidthScores>& results, Cells&& cells) {
  for (const WidthScores& r : results) {
    out << "| " << r.width.name << " | library |" << cells(r.library, r) << "\n";
    out << "| " << r.width.name << " | layer |" << cells(r.layer, r) << "\n";
    if (fit_available)
      out << "| " << r.width.name << " | layer + fit |" << cells(r.fitted, r) << "\n";
  }
  out << "\n";
}

}  // namespace

Rate& Rate::operator+=(const Rate& other) {
  hits += other.hits;
  trials += other.trials;
  return *this;
}

double Moments::mean() const {
  return n > 0 ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

double Moments::sd() const {
  if (n < 2) return std::numeric_limits<double>::quiet_NaN();
  const double m = mean();
  const double variance = (sum_sq - static_cast<double>(n) * m * m) / static_cast<double>(n - 1);
  return std::sqrt(std::max(0.0, variance));
}

double Moments::rms() const {
  return n > 0 ? std::sqrt(sum_sq / static_cast<double>(n))
               : std::numeric_limits<double>::quiet_NaN();
}

Moments& Moments::operator+=(const Moments& other) {
  n += other.n;
  sum += other.sum;
  sum_sq += other.sum_sq;
  return *this;
}

Tally& Tally::operator+=(const Tally& other) {
  events += other.events;
  exposure += other.exposure;
  return *this;
}

SearchScores& SearchScores::operator+=(const SearchScores& other) {
  for (int m = 0; m < multiple_count; ++m) found[m] += other.found[m];
  for (int c = 0; c < continuum_count; ++c) found_2lc[c] += other.found_2lc[c];
  position_error += other.position_error;
  area_error += other.area_error;
  area_pull += other.area_pull;
  for (int c = 0; c < continuum_count; ++c) false_peaks[c] += other.false_peaks[c];
  for (int q = 0; q < quarter_count; ++q) false_by_quarter[q] += other.false_by_quarter[q];
  unmatched += other.unmatched;
  end_peaks += other.end_peaks;
  edge_peaks += other.edge_peaks;
  for (int s = 0; s < separation_count; ++s) {
    for (int r = 0; r < ratio_count; ++r) resolved[s][r] += other.resolved[s][r];
  }
  return *this;
}

Reported reported(const morvelt::Analysis& analysis) {
  const bool exact_call = analysis.width.source == morvelt::WidthSource::kernel_width ||
                          analysis.width.source == morvelt::WidthSource::library_resolution;
  // Ascending position: fitted members of a multiplet may swap their order.
  std::vector<const morvelt::Peak*> kept;
  for (const morvelt::Peak& p : analysis.peaks) {
    if (p.flag != morvelt::Flag::none) continue;
    if (!exact_call && !(p.significance >= analysis.sigma)) continue;
    kept.push_back(&p);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const morvelt::Peak* a, const morvelt::Peak* b) {
    return a->position < b->position;
  });
  Reported r;
  for (const morvelt::Peak* p : kept) {
    r.position.push_back(p->position);
    r.area.push_back(p->area);
    r.area_sd.push_back(p->area_sd);
  }
  return r;
}

EndZones end_zones(const Width& width) {
  const auto half_width = [](double fwhm) { return std::trunc(3.0 * fwhm); };
  const double last_channel = spectrum_channels - 1.0;
  return {half_width(width.at(0.0)), last_channel - half_width(width.at(last_channel))};
}

void score_ends(const Reported& peaks, const EndZones& zones, SearchScores& scores) {
  for (const double p : peaks.position) scores.end_peaks.events += inside(zones, p) ? 0 : 1;
  scores.end_peaks.exposure += 1.0;
}

void score_blank(const Reported& peaks, Continuum kind, const EndZones& zones,
                 SearchScores& scores) {
  Tally& all = scores.false_peaks[static_cast<int>(kind)];
  constexpr double quarter_channels = static_cast<double>(spectrum_channels) / quarter_count;
  for (const double p : peaks.position) {
    if (!inside(zones, p)) continue;
    ++all.events;
    ++scores
          .false_by_quarter[std::clamp(static_cast<int>(p / quarter_channels), 0,
                                       quarter_count - 1)]
          .events;
  }
  all.exposure += interior_channels(zones);
  for (int q = 0; q < quarter_count; ++q) {
    scores.false_by_quarter[q].exposure += overlap(
        q * quarter_channels - 0.5, (q + 1) * quarter_channels - 0.5, zones.first, zones.last);
  }
}

void score_single_peaks(const Reported& peaks, const Scene& scene, Continuum kind,
                        const EndZones& zones, SearchScores& scores) {
  std::vector<bool> matched(peaks.position.size(), false);
  for (const TruePeak& t : scene.peaks) {
    const int i = nearest(peaks.position, t.position, match_tolerance * t.fwhm);
    if (t.multiple >= 0) scores.found[t.multiple].add(i >= 0);
    if (t.multiple == twice_lc) scores.found_2lc[static_cast<int>(kind)].add(i >= 0);
    if (i < 0) continue;
    const auto k = static_cast<std::size_t>(i);
    matched[k] = true;
    if (t.multiple != strong_multiple) continue;
    scores.position_error.add((peaks.position[k] - t.position) / t.fwhm);
    if (std::isfinite(peaks.area[k])) {
      scores.area_error.add((peaks.area[k] - t.area) / t.area);
      if (peaks.area_sd[k] > 0.0) scores.area_pull.add((peaks.area[k] - t.area) / peaks.area_sd[k]);
    }
  }
  for (std::size_t k = 0; k < matched.size(); ++k) {
    if (!matched[k] && inside(zones, peaks.position[k])) ++scores.unmatched.events;
  }
  scores.unmatched.exposure += interior_channels(zones);
}

void score_doublets(const Reported& peaks, const Scene& scene, int separation, int ratio,
                    SearchScores& scores) {
  for (const Doublet& d : scene.doublets) {
    const double tol1 = match_tolerance * d.first.fwhm;
    const double tol2 = match_tolerance * d.second.fwhm;
    // Either member may take the nearer peak first; resolved if some order
    // gives each its own.
    const int a1 = nearest(peaks.position, d.first.position, tol1);
    const int a2 = nearest(peaks.position, d.second.position, tol2, a1);
    const int b2 = nearest(peaks.position, d.second.position, tol2);
    const int b1 = nearest(peaks.position, d.first.position, tol1, b2);
    const bool resolved = (a1 >= 0 && a2 >= 0) || (b1 >= 0 && b2 >= 0);
    scores.resolved[separation][ratio].add(resolved);
  }
}

void score_edges(const Reported& peaks, const Scene& scene, SearchScores& scores) {
  for (const ComptonEdge& e : scene.edges) {
    const double lo = e.channel - edge_window * e.fwhm;
    const double hi = e.channel + edge_window * e.fwhm;
    for (const double p : peaks.position) scores.edge_peaks.events += (p >= lo && p <= hi) ? 1 : 0;
    scores.edge_peaks.exposure += 1.0;
  }
}

void write_synthetic_tables(std::ostream& out, const std::vector<WidthScores>& results) {
  write_goals(out, results);
  out << "### Peaks found within 0.5 FWHM (%)\n\n"
      << "Isolated peaks on every continuum, by area in multiples of Lc.\n\n"
      << "| FWHM | search |";
  for (const double m : area_multiples) out << " " << fixed(m, m < 1.0 ? 1 : 0) << " Lc |";
  out << "\n|---|---|";
  for (int m = 0; m < multiple_count; ++m) out << "---:|";
  out << "\n";
  rows(out, results, [](const SearchScores& s, const WidthScores&) {
    std::string cells;
    for (const Rate& r : s.found) cells += " " + percent(r) + " |";
    return cells;
  });

  out << "### Peaks of 2 x Lc found within 0.5 FWHM, by continuum (%)\n\n| FWHM | search |";
  for (const Continuum c : all_continua) out << " " << continuum_name(c) << " |";
  out << "\n|---|---|";
  for (int c = 0; c < continuum_count; ++c) out << "---:|";
  out << "\n";
  rows(out, results, [](const SearchScores& s, const WidthScores&) {
    std::string cells;
    for (const Rate& r : s.found_2lc) cells += " " + percent(r) + " |";
    return cells;
  });

  out << "### False peaks and artefacts\n\n"
      << "False peaks per 1,000 channels outside the end zones: peak-free spectra per continuum, "
         "and spectra with peaks (reported peaks matching none). End artefacts: peaks within 3 "
         "FWHM of either end (the half-width of a kernel as wide as the peaks), per spectrum, "
         "over every spectrum; beside them the count that the false-peak rate of the peak-free "
         "spectra alone gives in the same channels. Compton edges: peaks within 3 FWHM of an "
         "edge, per edge.\n\n"
      << "| FWHM | search |";
  for (const Continuum c : all_continua) out << " " << continuum_name(c) << " |";
  out << " with peaks | end artefacts | noise there | Compton edges |\n|---|---|";
  for (int c = 0; c < continuum_count + 4; ++c) out << "---:|";
  out << "\n";
  rows(out, results, [](const SearchScores& s, const WidthScores& r) {
    std::string cells;
    Tally all;
    for (const Tally& t : s.false_peaks) {
      cells += " " + rate(t, 1000.0, 2) + " |";
      all += t;
    }
    const EndZones zones = end_zones(r.width);
    const double zone_channels = zones.first + (spectrum_channels - 1.0 - zones.last);
    cells += " " + rate(s.unmatched, 1000.0, 2) + " |";
    cells += " " + rate(s.end_peaks, 1.0, 3) + " |";
    cells += " " + fixed(per(all, zone_channels), 3) + " |";
    cells += " " + rate(s.edge_peaks, 1.0, 3) + " |";
    return cells;
  });

  out << "### False peaks per 1,000 channels by quarter\n\n"
      << "Peak-free spectra, all continua, end zones left out.\n\n"
      << "| FWHM | search |";
  for (int q = 0; q < quarter_count; ++q) {
    out << " " << q * (spectrum_channels / quarter_count) << "–"
        << (q + 1) * (spectrum_channels / quarter_count) - 1 << " |";
  }
  out << "\n|---|---|";
  for (int q = 0; q < quarter_count; ++q) out << "---:|";
  out << "\n";
  rows(out, results, [](const SearchScores& s, const WidthScores&) {
    std::string cells;
    for (const Tally& t : s.false_by_quarter) cells += " " + rate(t, 1000.0, 2) + " |";
    return cells;
  });

  out << "### Doublets resolved (%)\n\n"
      << "Both members found, each within 0.5 FWHM of its own line; the weaker member has "
      << fixed(doublet_weak_multiple, 0) << " x Lc. Columns: area ratio @ separation in FWHM.\n\n"
      << "| FWHM | search |";
  for (const double r : area_ratios) {
    for (const double s : separations_fwhm) out << " " << fixed(r, 0) << ":1 @ " << s << " |";
  }
  out << "\n|---|---|";
  for (int c = 0; c < separation_count * ratio_count; ++c) out << "---:|";
  out << "\n";
  rows(out, results, [](const SearchScores& s, const WidthScores&) {
    std::string cells;
    for (int r = 0; r < ratio_count; ++r) {
      for (int sep = 0; sep < separation_count; ++sep) {
        cells += " " + percent(s.resolved[sep][r]) + " |";
      }
    }
    return cells;
  });

  out << "### Position and area of 10 x Lc peaks\n\n"
      << "Position RMS in FWHM; mean area error in % of the true area; observed area s.d. over "
         "the stated area_sd (the s.d. of (area − true) / area_sd). The library reports no "
         "areas.\n\n"
      << "| FWHM | search | peaks | position RMS | mean area error | observed / stated s.d. |\n"
      << "|---|---|---:|---:|---:|---:|\n";
  rows(out, results, [](const SearchScores& s, const WidthScores&) {
    return " " + std::to_string(s.position_error.n) + " | " + fixed(s.position_error.rms(), 4) +
           " | " + fixed(100.0 * s.area_error.mean(), 2) + " | " + fixed(s.area_pull.sd(), 3) +
           " |";
  });
}

}  // namespace quality
