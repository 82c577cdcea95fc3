#include "scene_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "text.h"

namespace quality {

namespace {

constexpr double match_tolerance = 0.5;  // FWHM
constexpr double split_reach = 1.0;      // FWHM either side of an isolated line
constexpr int width_points = 64;         // where a width found is compared over the range

// The width the layer chose, at a channel.
double width_found(const morvelt::Analysis& analysis, double channel) {
  return width_at(analysis.width, channel);
}

std::string cell(double x, int decimals) { return fixed(x, decimals); }

std::string percent_of(const Rate& r) {
  return r.trials == 0
             ? "–"
             : cell(100.0 * static_cast<double>(r.hits) / static_cast<double>(r.trials), 1);
}

struct Column {
  std::string header;
  std::function<std::string(const CaseScores&, const Case&)> value;
};

}  // namespace

CaseScores& CaseScores::operator+=(const CaseScores& other) {
  for (int l = 0; l < max_levels; ++l) found[l] += other.found[l];
  resolved += other.resolved;
  split += other.split;
  false_peaks += other.false_peaks;
  area_error += other.area_error;
  area_pull += other.area_pull;
  position_error += other.position_error;
  apart += other.apart;
  weak_area_error += other.weak_area_error;
  weak_apart += other.weak_apart;
  width_error += other.width_error;
  width_at_peaks += other.width_at_peaks;
  width_within_10 += other.width_within_10;
  width_within_25 += other.width_within_25;
  return *this;
}

void score_case(const morvelt::Analysis& analysis, const Case& c, const SceneSpectrum& scene,
                bool judge_width, CaseScores& scores) {
  const Reported peaks = reported(analysis);
  const std::vector<SceneLine>& lines = scene.lines;
  const int top = static_cast<int>(c.levels.size()) - 1;

  // Strongest lines choose first: a merged pair is one member found.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lines[a].area > lines[b].area; });
  std::vector<int> match(lines.size(), -1);
  std::vector<bool> taken(peaks.position.size(), false);
  for (const std::size_t i : order) {
    const double tolerance = match_tolerance * lines[i].fwhm;
    double best = tolerance;
    for (std::size_t k = 0; k < peaks.position.size(); ++k) {
      const double d = std::fabs(peaks.position[k] - lines[i].position);
      if (!taken[k] && d <= best) {
        best = d;
        match[i] = static_cast<int>(k);
      }
    }
    if (match[i] >= 0) taken[static_cast<std::size_t>(match[i])] = true;
  }

  // Each multiplet's centre, for the direction "apart".
  std::vector<double> centre_sum;
  std::vector<double> centre_n;
  std::vector<bool> group_resolved;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int g = lines[i].group;
    if (g < 0) continue;
    const auto gi = static_cast<std::size_t>(g);
    if (gi >= centre_sum.size()) {
      centre_sum.resize(gi + 1, 0.0);
      centre_n.resize(gi + 1, 0.0);
      group_resolved.resize(gi + 1, true);
    }
    centre_sum[gi] += lines[i].position;
    centre_n[gi] += 1.0;
    group_resolved[gi] = group_resolved[gi] && match[i] >= 0;
  }
  for (std::size_t g = 0; g < centre_n.size(); ++g) {
    if (centre_n[g] > 0.0) scores.resolved.add(group_resolved[g]);
  }

  const bool unequal = c.layout == Layout::multiplet && c.ratio > 1.0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SceneLine& line = lines[i];
    if (line.level < 0) continue;
    scores.found[line.level].add(match[i] >= 0);
    if (line.level != top) continue;
    if (line.group < 0) {
      int near = 0;
      for (const double p : peaks.position) {
        near += std::fabs(p - line.position) <= split_reach * line.fwhm ? 1 : 0;
      }
      scores.split.add(near >= 2);
    }
    if (match[i] < 0) continue;
    const auto k = static_cast<std::size_t>(match[i]);
    const double shift = (peaks.position[k] - line.position) / line.fwhm;
    scores.position_error.add(shift);
    double away = std::numeric_limits<double>::quiet_NaN();
    if (line.group >= 0) {
      const auto g = static_cast<std::size_t>(line.group);
      const double offset = line.position - centre_sum[g] / centre_n[g];
      if (std::fabs(offset) > 1e-9) {
        away = offset > 0.0 ? shift : -shift;
        scores.apart.add(away);
      }
    }
    if (!std::isfinite(peaks.area[k])) continue;
    const double error = (peaks.area[k] - line.area) / line.area;
    scores.area_error.add(error);
    if (peaks.area_sd[k] > 0.0)
      scores.area_pull.add((peaks.area[k] - line.area) / peaks.area_sd[k]);
    if (unequal && line.weak) {
      scores.weak_area_error.add(error);
      if (std::isfinite(away)) scores.weak_apart.add(away);
    }
  }
  for (const bool t : taken) scores.false_peaks.events += t ? 0 : 1;
  scores.false_peaks.exposure += static_cast<double>(scene.expected.size());
  for (std::size_t k = 0; k < peaks.position.size(); ++k) {
    // A peak on a line that another peak matched is the split, not a false peak.
    if (taken[k]) continue;
    for (const SceneLine& line : lines) {
      if (std::fabs(peaks.position[k] - line.position) <= split_reach * line.fwhm) {
        --scores.false_peaks.events;
        break;
      }
    }
  }

  if (!judge_width) return;
  double worst = 0.0;
  for (int p = 0; p < width_points; ++p) {
    const double x =
        scene.range_first + (scene.range_last - scene.range_first) * p / (width_points - 1.0);
    worst = std::max(worst, std::fabs(width_found(analysis, x) / c.detector.at(x) - 1.0));
  }
  scores.width_error.add(worst);
  scores.width_within_10.add(worst <= 0.10);
  scores.width_within_25.add(worst <= 0.25);
  double at_peaks = -1.0;
  for (const SceneLine& line : lines) {
    if (line.level != top || c.layout != Layout::strong) continue;
    at_peaks =
        std::max(at_peaks, std::fabs(width_found(analysis, line.position) / line.fwhm - 1.0));
  }
  if (at_peaks >= 0.0) scores.width_at_peaks.add(at_peaks);
}

void write_scene_tables(std::ostream& out, const std::vector<CaseResult>& results) {
  out << "One table of scenes (`bench/quality/scenes.cpp`), each with its own seeded spectra; "
         "a scene searched with another width draws the same spectra, and where the layer is "
         "given no width the library gets the true one. Found: within "
      << match_tolerance
      << " FWHM, each line by a peak of its own, the strongest lines choosing first. Split: an "
         "isolated line of the scene's largest area with two or more reported peaks within "
      << split_reach << " FWHM. False peaks: reported peaks more than " << split_reach
      << " FWHM from every line, per 1,000 channels of the whole spectrum. Areas and "
         "positions: the lines of the scene's largest area (every member of a multiplet) that "
         "were found; n counts them. Width errors are taken at "
      << width_points << " points over the range.\n\n";
  for (const SceneGroup& g : scene_groups()) {
    std::vector<const CaseResult*> rows;
    std::vector<double> levels;
    for (const CaseResult& r : results) {
      if (r.scene.group != g.group) continue;
      rows.push_back(&r);
      for (const double l : r.scene.levels) {
        if (std::find(levels.begin(), levels.end(), l) == levels.end()) levels.push_back(l);
      }
    }
    if (rows.empty()) continue;
    std::sort(levels.begin(), levels.end());

    std::vector<Column> columns;
    columns.reserve(levels.size() + 15);
    for (const double level : levels) {
      columns.push_back({"found " + cell(level, level < 1.0 ? 1 : 0) + " x Lc (%)",
                         [level](const CaseScores& s, const Case& c) {
                           for (std::size_t l = 0; l < c.levels.size(); ++l) {
                             if (c.levels[l] == level) return percent_of(s.found[l]);
                           }
                           return std::string("–");
                         }});
    }
    const auto moments = [](Moments CaseScores::*m, double scale, int decimals, bool sd) {
      return [=](const CaseScores& s, const Case&) {
        const Moments& x = s.*m;
        return cell(scale * (sd ? x.sd() : x.mean()), decimals);
      };
    };
    const auto rate = [](Rate CaseScores::*r) {
      return [=](const CaseScores& s, const Case&) { return percent_of(s.*r); };
    };
    columns.push_back({"resolved (%)", rate(&CaseScores::resolved)});
    columns.push_back({"split (%)", rate(&CaseScores::split)});
    columns.push_back({"false / 1,000 ch", [](const CaseScores& s, const Case&) {
                         return s.false_peaks.exposure > 0.0
                                    ? cell(1000.0 * static_cast<double>(s.false_peaks.events) /
                                               s.false_peaks.exposure,
                                           2)
                                    : std::string("–");
                       }});
    columns.push_back({"n", [](const CaseScores& s, const Case&) {
                         return s.position_error.n > 0 ? std::to_string(s.position_error.n)
                                                       : std::string("–");
                       }});
    columns.push_back({"area bias (%)", moments(&CaseScores::area_error, 100.0, 2, false)});
    columns.push_back({"obs / stated s.d.", moments(&CaseScores::area_pull, 1.0, 3, true)});
    columns.push_back({"position RMS (FWHM)", [](const CaseScores& s, const Case&) {
                         return cell(s.position_error.rms(), 4);
                       }});
    columns.push_back(
        {"position bias (FWHM)", moments(&CaseScores::position_error, 1.0, 4, false)});
    columns.push_back({"pushed apart (FWHM)", moments(&CaseScores::apart, 1.0, 4, false)});
    columns.push_back(
        {"weak: area bias (%)", moments(&CaseScores::weak_area_error, 100.0, 2, false)});
    columns.push_back(
        {"weak: pushed apart (FWHM)", moments(&CaseScores::weak_apart, 1.0, 4, false)});
    columns.push_back(
        {"width error, mean worst (%)", moments(&CaseScores::width_error, 100.0, 1, false)});
    columns.push_back({"width within 10 % (%)", rate(&CaseScores::width_within_10)});
    columns.push_back({"width within 25 % (%)", rate(&CaseScores::width_within_25)});
    columns.push_back(
        {"width error at the peaks (%)", moments(&CaseScores::width_at_peaks, 100.0, 1, false)});

    // Every cell first, then only the columns that say something here.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> labels;
    std::vector<bool> used(columns.size(), false);
    for (const CaseResult* r : rows) {
      for (const Search s : all_searches) {
        if (!runs(s)) continue;
        labels.push_back("| " + r->scene.label + " | " + search_name(s) + " |");
        std::vector<std::string> line;
        for (std::size_t k = 0; k < columns.size(); ++k) {
          line.push_back(columns[k].value(r->by[static_cast<int>(s)], r->scene));
          used[k] = used[k] || line.back() != "–";
        }
        cells.push_back(line);
      }
    }
    out << "### " << g.title << "\n\n" << g.text << "\n\n| scene | search |";
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (used[k]) out << " " << columns[k].header << " |";
    }
    out << "\n|---|---|";
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (used[k]) out << "---:|";
    }
    out << "\n";
    for (std::size_t r = 0; r < cells.size(); ++r) {
      out << labels[r];
      for (std::size_t k = 0; k < columns.size(); ++k) {
        if (used[k]) out << " " << cells[r][k] << " |";
      }
      out << "\n";
    }
    out << "\n";
  }
}

}  // namespace quality
