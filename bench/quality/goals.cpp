#include "goals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "text.h"

namespace quality {

namespace {

constexpr double any_value = std::numeric_limits<double>::infinity();
const double none_value = std::numeric_limits<double>::quiet_NaN();

using CaseMetric = std::function<double(const CaseScores&, const Case&)>;

// How the rows a goal reads are combined: the one furthest from the goal.
enum class Worst { lowest, highest, largest_magnitude, furthest_from_one };

double combine(Worst how, double worst, double x) {
  if (!std::isfinite(x)) return worst;
  if (!std::isfinite(worst)) return x;
  switch (how) {
    case Worst::lowest:
      return std::min(worst, x);
    case Worst::highest:
      return std::max(worst, x);
    case Worst::largest_magnitude:
      return std::fabs(x) > std::fabs(worst) ? x : worst;
    case Worst::furthest_from_one:
      return std::fabs(x - 1.0) > std::fabs(worst - 1.0) ? x : worst;
  }
  return worst;
}

double rate_of(const Rate& r) {
  return r.trials > 0 ? 100.0 * static_cast<double>(r.hits) / static_cast<double>(r.trials)
                      : none_value;
}

double per_1000(const Tally& t) {
  return t.exposure > 0.0 ? 1000.0 * static_cast<double>(t.events) / t.exposure : none_value;
}

const SearchScores& of(const WidthScores& w, Search s) {
  switch (s) {
    case Search::library:
      return w.library;
    case Search::layer:
      return w.layer;
    case Search::fitted:
      return w.fitted;
  }
  return w.layer;
}

struct Inputs {
  const std::vector<WidthScores>& widths;
  const std::vector<CaseResult>& cases;
  const MeasuredSummary& measured;
  // The scene or width that gave the last figure read, for the table.
  mutable std::string worst_of;

  void note(double before, double after, const std::string& what) const {
    if (!(before == after) && std::isfinite(after)) worst_of = what;
  }

  // The worst of `metric` over the scene rows whose key starts with one of `prefixes`.
  double scenes(const std::vector<std::string>& prefixes, Search s, Worst how,
                const CaseMetric& metric) const {
    double worst = none_value;
    for (const CaseResult& r : cases) {
      const bool wanted = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
        return r.scene.key.rfind(p, 0) == 0;
      });
      if (!wanted) continue;
      const double before = worst;
      worst = combine(how, worst, metric(r.by[static_cast<int>(s)], r.scene));
      note(before, worst, r.scene.label);
    }
    return worst;
  }
  double scenes(const char* prefix, Search s, Worst how, const CaseMetric& metric) const {
    return scenes(std::vector<std::string>{prefix}, s, how, metric);
  }
  double per_width(Search s, Worst how,
                   const std::function<double(const SearchScores&)>& metric) const {
    double worst = none_value;
    for (const WidthScores& w : widths) {
      const double before = worst;
      worst = combine(how, worst, metric(of(w, s)));
      note(before, worst, "FWHM " + w.width.name);
    }
    return worst;
  }
  // The area bias at a wrong width less that at the right one, same spectra.
  double wrong_width(double scale, Search s) const {
    double worst = none_value;
    std::string label;
    for (const char* kind : {"singles", "doublets"}) {
      for (const int fwhm : {3, 6}) {
        const std::string wrong = formatted("%s %g / %d", kind, scale, fwhm);
        const std::string right = formatted("%s 1 / %d", kind, fwhm);
        const auto bias = [](const CaseScores& c, const Case&) {
          return 100.0 * c.area_error.mean();
        };
        const double at_wrong = scenes(wrong.c_str(), s, Worst::largest_magnitude, bias);
        const std::string wrong_label = worst_of;
        const double at_right = scenes(right.c_str(), s, Worst::largest_magnitude, bias);
        const double before = worst;
        worst = combine(Worst::largest_magnitude, worst, at_wrong - at_right);
        if (!(before == worst) && std::isfinite(worst)) label = wrong_label;
      }
    }
    worst_of = label;
    return worst;
  }
};

struct Goal {
  const char* what;
  double lo;  // met when lo <= value <= hi
  double hi;
  int decimals;
  const char* source;  // where the figure is read
  std::function<double(const Inputs&, Search)> value;
};

CaseMetric resolved() {
  return [](const CaseScores& c, const Case&) { return rate_of(c.resolved); };
}
CaseMetric found_at(double level) {
  return [level](const CaseScores& c, const Case& scene) {
    for (std::size_t l = 0; l < scene.levels.size(); ++l) {
      if (scene.levels[l] == level) return rate_of(c.found[l]);
    }
    return none_value;
  };
}
CaseMetric area_bias() {
  return [](const CaseScores& c, const Case&) { return 100.0 * c.area_error.mean(); };
}
CaseMetric pull_sd() {
  return [](const CaseScores& c, const Case&) { return c.area_pull.sd(); };
}

// The layer's largest shortfall against the library, in points of the share
// found, over every scene where both are given the same width and every
// level of at least 5 x Lc.
double shortfall(const Inputs& in, Search s) {
  if (s == Search::library) return none_value;
  double worst = -any_value;
  for (const CaseResult& r : in.cases) {
    if (r.scene.given != Given::truth) continue;
    for (std::size_t l = 0; l < r.scene.levels.size(); ++l) {
      if (r.scene.levels[l] < 5.0) continue;
      const double lib = rate_of(r.by[static_cast<int>(Search::library)].found[l]);
      const double got = rate_of(r.by[static_cast<int>(s)].found[l]);
      if (std::isfinite(lib) && std::isfinite(got) && lib - got > worst) {
        worst = lib - got;
        in.worst_of = r.scene.label + formatted(", %g x Lc", r.scene.levels[l]);
      }
    }
  }
  for (const WidthScores& w : in.widths) {
    for (int m = 0; m < multiple_count; ++m) {
      if (area_multiples[m] < 5.0) continue;
      const double lib = rate_of(w.library.found[m]);
      const double got = rate_of(of(w, s).found[m]);
      if (std::isfinite(lib) && std::isfinite(got) && lib - got > worst) {
        worst = lib - got;
        in.worst_of =
            "isolated peaks, FWHM " + w.width.name + formatted(", %g x Lc", area_multiples[m]);
      }
    }
  }
  return std::isfinite(worst) ? worst : none_value;
}

const Goal goal_rows[] = {
    {"equal doublets 1.0 FWHM apart resolved (%), ≥ 90", 90.0, any_value, 1,
     "doublets 1:1 @ 1, FWHM 3 and 6 (the lower)",
     [](const Inputs& in, Search s) {
       return in.scenes("d 1:1 @ 1 / ", s, Worst::lowest, resolved());
     }},
    {"equal doublets 0.8 FWHM apart resolved (%), ≥ 50", 50.0, any_value, 1,
     "doublets 1:1 @ 0.8, FWHM 3 and 6",
     [](const Inputs& in, Search s) {
       return in.scenes("d 1:1 @ 0.8 / ", s, Worst::lowest, resolved());
     }},
    {"10:1 doublets 1.5 FWHM apart resolved (%), ≥ 90", 90.0, any_value, 1,
     "doublets 10:1 @ 1.5, FWHM 3 and 6",
     [](const Inputs& in, Search s) {
       return in.scenes("d 10:1 @ 1.5 / ", s, Worst::lowest, resolved());
     }},
    {"isolated 10 x Lc peaks split (%), ≤ 1", -any_value, 1.0, 2,
     "width given: singles at the right width and automatic, FWHM 3 and 6",
     [](const Inputs& in, Search s) {
       const CaseMetric split = [](const CaseScores& c, const Case&) { return rate_of(c.split); };
       return in.scenes({"singles 1 / ", "singles 0 / "}, s, Worst::highest, split);
     }},
    {"isolated peaks, automatic width: mean area bias (%), within ±1", -1.0, 1.0, 2,
     "singles with the automatic width (FWHM 3, 6) and the strong peaks of the detector laws "
     "with 3 or more, where they lie 3 FWHM apart or more",
     [](const Inputs& in, Search s) {
       return in.scenes({"singles 0 / ", "auto 3+ isolated"}, s, Worst::largest_magnitude,
                        area_bias());
     }},
    {"isolated peaks, automatic width: observed / stated area s.d., 0.9 to 1.1", 0.9, 1.1, 3,
     "as above",
     [](const Inputs& in, Search s) {
       return in.scenes({"singles 0 / ", "auto 3+ isolated"}, s, Worst::furthest_from_one,
                        pull_sd());
     }},
    {"doublet members, automatic width: mean area bias (%), within ±1", -1.0, 1.0, 2,
     "doublets with the automatic width (3:1 @ 1.25, 1:1 and 3:1 @ 2.5)",
     [](const Inputs& in, Search s) {
       return in.scenes("auto doublets", s, Worst::largest_magnitude, area_bias());
     }},
    {"doublet members, automatic width: observed / stated area s.d., 0.9 to 1.1", 0.9, 1.1, 3,
     "as above",
     [](const Inputs& in, Search s) {
       return in.scenes("auto doublets", s, Worst::furthest_from_one, pull_sd());
     }},
    {"width given 0.7 x: area bias less that at the right width (points), within ±2", -2.0, 2.0, 2,
     "width given: singles and 1:1 @ 2.5, FWHM 3 and 6, the same spectra",
     [](const Inputs& in, Search s) { return in.wrong_width(0.7, s); }},
    {"width given 1.5 x: area bias less that at the right width (points), within ±2", -2.0, 2.0, 2,
     "as above", [](const Inputs& in, Search s) { return in.wrong_width(1.5, s); }},
    {"position RMS of 10 x Lc peaks (FWHM), ≤ 0.03", -any_value, 0.03, 4,
     "isolated peaks of the per-width runs (worst width)",
     [](const Inputs& in, Search s) {
       return in.per_width(s, Worst::highest,
                           [](const SearchScores& x) { return x.position_error.rms(); });
     }},
    {"doublet members pushed apart (FWHM), within ±0.02", -0.02, 0.02, 4,
     "doublets 1.25 FWHM apart or more, width given (the largest)",
     [](const Inputs& in, Search s) {
       const CaseMetric apart = [](const CaseScores& c, const Case& scene) {
         return scene.separation >= 1.25 ? c.apart.mean() : none_value;
       };
       return in.scenes("d ", s, Worst::largest_magnitude, apart);
     }},
    {"automatic width, ≥ 3 strong peaks: spectra within 10 % over the range (%), ≥ 95", 95.0,
     any_value, 1, "detector laws (HPGe, NaI, LaBr3) with 3, 10 and 30 strong peaks",
     [](const Inputs& in, Search s) {
       return in.scenes("auto 3+", s, Worst::lowest, [](const CaseScores& c, const Case&) {
         return rate_of(c.width_within_10);
       });
     }},
    {"automatic width, 1 strong peak: spectra within 25 % over the range (%), ≥ 95", 95.0,
     any_value, 1, "detector laws with 1 strong peak",
     [](const Inputs& in, Search s) {
       return in.scenes("auto 1-2", s, Worst::lowest, [](const CaseScores& c, const Case&) {
         return rate_of(c.width_within_25);
       });
     }},
    {"automatic width against the strong peaks' own widths: mean worst error (%), ≤ 10", -any_value,
     10.0, 1, "detector laws with 1 or more strong peaks",
     [](const Inputs& in, Search s) {
       const CaseMetric at_peaks = [](const CaseScores& c, const Case&) {
         return 100.0 * c.width_at_peaks.mean();
       };
       return in.scenes({"auto 3+", "auto 1-2"}, s, Worst::highest, at_peaks);
     }},
    {"2 x Lc found (%), ≥ 95", 95.0, any_value, 1,
     "isolated peaks of the per-width runs (worst width)",
     [](const Inputs& in, Search s) {
       return in.per_width(s, Worst::lowest,
                           [](const SearchScores& x) { return rate_of(x.found[twice_lc]); });
     }},
    {"false peaks per 1,000 channels, worst continuum or quarter, ≤ 1", -any_value, 1.0, 2,
     "peak-free spectra of the per-width runs",
     [](const Inputs& in, Search s) {
       return in.per_width(s, Worst::highest, [](const SearchScores& x) {
         double worst = 0.0;
         for (const Tally& t : x.false_peaks) worst = std::max(worst, per_1000(t));
         for (const Tally& t : x.false_by_quarter) worst = std::max(worst, per_1000(t));
         return worst;
       });
     }},
    {"peaks of 5 x Lc or more: the largest shortfall against the library (points), ≤ 0", -any_value,
     0.0, 1, "every scene with the width given, and the per-width runs, 5 x Lc and up", shortfall},
    {"wide scintillator peaks, 10 x Lc found (%), ≥ 95", 95.0, any_value, 1,
     "NaI on the steep continuum, width given and automatic",
     [](const Inputs& in, Search s) {
       return in.scenes("wide", s, Worst::lowest, found_at(10.0));
     }},
    {"wide scintillator peaks, mean area bias (%), within ±3", -3.0, 3.0, 2, "as above",
     [](const Inputs& in, Search s) {
       return in.scenes("wide", s, Worst::largest_magnitude, area_bias());
     }},
    {"photopeak on a step or Compton edge, 5 x Lc found (%), ≥ 90", 90.0, any_value, 1,
     "Compton edges and steps 0.3 and 1, FWHM 3 and 6",
     [](const Inputs& in, Search s) { return in.scenes("step", s, Worst::lowest, found_at(5.0)); }},
    {"photopeak on a step or Compton edge, 10 x Lc found (%), ≥ 99", 99.0, any_value, 1, "as above",
     [](const Inputs& in, Search s) {
       return in.scenes("step", s, Worst::lowest, found_at(10.0));
     }},
    {"triplets 1.5 FWHM apart resolved (%), ≥ 99", 99.0, any_value, 1, "triplets, FWHM 3 and 6",
     [](const Inputs& in, Search s) {
       return in.scenes("triplets", s, Worst::lowest, resolved());
     }},
    {"tailed peaks: mean area bias against the whole peak (%), within ±1", -1.0, 1.0, 2,
     "tails of 5, 10 and 20 %, 10 to 1,000 x Lc",
     [](const Inputs& in, Search s) {
       return in.scenes("tailed", s, Worst::largest_magnitude, area_bias());
     }},
    {"tailed peaks: observed / stated area s.d., ≤ 1.1", -any_value, 1.1, 3, "as above",
     [](const Inputs& in, Search s) { return in.scenes("tailed", s, Worst::highest, pull_sd()); }},
    {"peaks 2 FWHM from an end: mean area bias (%), within ±2", -2.0, 2.0, 2, "ends, FWHM 3 and 6",
     [](const Inputs& in, Search s) {
       return in.scenes("ends 2", s, Worst::largest_magnitude, area_bias());
     }},
    {"measured spectra, no width given: known lines found (%), 100", 100.0, any_value, 1,
     "the measured spectra below",
     [](const Inputs& in, Search s) {
       const MeasuredSummary& m = in.measured;
       if (!m.ran || s == Search::library || !runs(s)) return none_value;
       return 100.0 * static_cast<double>(m.found[static_cast<int>(s)]) /
              static_cast<double>(m.lines);
     }},
    {"eu_calib_7cm strong lines: area / window sum over the fit's continuum, furthest from 1 (% "
     "off), ≤ 2",
     -any_value, 2.0, 2, "the area check below the measured spectra's table",
     [](const Inputs& in, Search s) {
       // Only the fitted search has a continuum of its own to sum over.
       const MeasuredSummary& m = in.measured;
       if (!m.ran || s != Search::fitted || m.eu_lines == 0) return none_value;
       return 100.0 * m.eu_worst_fit_continuum;
     }},
};

}  // namespace

void write_fit_goals(std::ostream& out, const std::vector<WidthScores>& widths,
                     const std::vector<CaseResult>& cases, const MeasuredSummary& measured) {
  const Inputs in{widths, cases, measured, {}};
  // The scene named beside each goal is the worst for the layer as it runs by default.
  const Search judged = fit_available ? Search::fitted : Search::layer;
  out << "## Goals of the fitting stage\n\n"
      << "Each goal's figure (✓ met, ✗ not) for the layer without its fitting stage and with it, "
         "and for the library's exact call where it applies; where a goal reads several scenes "
         "or widths, the one furthest from the goal. The tables below give every scene. The "
         "cost of the fitting stage is in `docs/performance.md`.\n\n"
      << "| goal | layer | layer + fit | library | read from | furthest from the goal ("
      << search_name(judged) << ") |\n|---|---:|---:|---:|---|---|\n";
  for (const Goal& g : goal_rows) {
    out << "| " << g.what << " |";
    std::string worst;
    for (const Search s : {Search::layer, Search::fitted, Search::library}) {
      in.worst_of.clear();
      const double x = runs(s) ? g.value(in, s) : none_value;
      if (s == judged) worst = in.worst_of;
      out << " " << fixed(x, g.decimals);
      if (s != Search::library && std::isfinite(x)) out << (x >= g.lo && x <= g.hi ? " ✓" : " ✗");
      out << " |";
    }
    out << " " << g.source << " | " << (worst.empty() ? "–" : worst) << " |\n";
  }
  // Speed is measured where speed is measured, as ratios in one run.
  out << "| cost: a 4,096-channel spectrum with 20 peaks well under a millisecond on one core | "
         "– | – | – | `docs/performance.md` (`bench/analysis_bench.cpp`) | – |\n";
  out << "\n";
}

}  // namespace quality
