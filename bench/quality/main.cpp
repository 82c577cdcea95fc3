// morvelt_quality: how well the library's exact call and the analysis layer
// find peaks, on synthetic spectra with known truth and on measured spectra.
// Prints Markdown tables; see docs/quality.md for a run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "goals.h"
#include "measured.h"
#include "morvelt/analysis.hpp"
#include "scene_scoring.h"
#include "scenes.h"
#include "scoring.h"
#include "searches.h"
#include "support/poisson_counts.h"
#include "synthetic.h"

namespace {

using namespace quality;

struct Config {
  bool quick = false;
  std::uint64_t seed = 12;
  int count = 0;  // spectra per case; 0: the mode's own
  unsigned threads = 1;
  std::string output;
  std::string spectra_dir = MORVELT_QUALITY_SPECTRA_DIR;
  std::string lines_file = MORVELT_QUALITY_LINES_FILE;
  std::string command;  // as given, for the header
};

// Spectra per case: peak-free and single-peak spectra per continuum,
// doublet spectra per separation and ratio, edge spectra per continuum and
// step height.
struct Counts {
  int blank;
  int single;
  int doublet;
  int edge;
};

Counts counts_for(const Config& c) {
  if (c.count > 0) return {c.count, c.count, c.count, c.count};
  return c.quick ? Counts{32, 32, 24, 16} : Counts{320, 320, 240, 160};
}

enum class Kind { blank, single, doublet, edge };

struct Job {
  Kind kind;
  Continuum continuum;
  int separation = 0;  // index into separations_fwhm
  int ratio = 0;       // index into area_ratios
  int step = 0;        // index into edge_steps
  int index = 0;       // spectrum number within its case
};

constexpr double edge_steps[] = {0.3, 1.0};
constexpr int edge_step_count = 2;
constexpr Continuum edge_continua[] = {Continuum::flat1000, Continuum::falling};

// One number per case, so that every case draws its own spectra.
std::uint64_t scenario_id(int width, const Job& j) {
  return ((((static_cast<std::uint64_t>(width) * 8 + static_cast<std::uint64_t>(j.kind)) * 8 +
            static_cast<std::uint64_t>(j.continuum)) *
               8 +
           static_cast<std::uint64_t>(j.separation)) *
              8 +
          static_cast<std::uint64_t>(j.ratio)) *
             8 +
         static_cast<std::uint64_t>(j.step);
}

std::vector<Job> jobs_for(const Counts& n) {
  std::vector<Job> jobs;
  for (const Continuum c : all_continua) {
    for (int i = 0; i < n.blank; ++i) jobs.push_back({Kind::blank, c, 0, 0, 0, i});
    for (int i = 0; i < n.single; ++i) jobs.push_back({Kind::single, c, 0, 0, 0, i});
  }
  for (int s = 0; s < separation_count; ++s) {
    for (int r = 0; r < ratio_count; ++r) {
      for (int i = 0; i < n.doublet; ++i) {
        jobs.push_back({Kind::doublet, Continuum::flat1000, s, r, 0, i});
      }
    }
  }
  for (const Continuum c : edge_continua) {
    for (int e = 0; e < edge_step_count; ++e) {
      for (int i = 0; i < n.edge; ++i) jobs.push_back({Kind::edge, c, 0, 0, e, i});
    }
  }
  return jobs;
}

morvelt::SearchOptions library_options(const Width& w) {
  morvelt::SearchOptions o;
  if (w.fixed()) {
    o.kernel_width = w.model.k0;
  } else {
    o.library_resolution = w.model;
  }
  return o;
}

morvelt::SearchOptions layer_options(const Width& w, bool fit) {
  morvelt::SearchOptions o;
  if (w.fixed()) {
    o.fwhm = w.model.k0;
  } else {
    o.resolution = w.model;
  }
  set_fit(o, fit);
  return o;
}

void score(Kind kind, const Job& job, const Scene& scene, const EndZones& zones,
           const morvelt::Analysis& analysis, SearchScores& scores) {
  const Reported peaks = reported(analysis);
  score_ends(peaks, zones, scores);
  switch (kind) {
    case Kind::blank:
      score_blank(peaks, job.continuum, zones, scores);
      break;
    case Kind::single:
      score_single_peaks(peaks, scene, job.continuum, zones, scores);
      break;
    case Kind::doublet:
      score_doublets(peaks, scene, job.separation, job.ratio, scores);
      break;
    case Kind::edge:
      score_edges(peaks, scene, scores);
      break;
  }
}

WidthScores run_width(int width_index, const Width& width, const Config& config) {
  const std::vector<Job> jobs = jobs_for(counts_for(config));
  const EndZones zones = end_zones(width);
  const morvelt::SearchOptions library = library_options(width);
  const morvelt::SearchOptions layer = layer_options(width, false);
  const morvelt::SearchOptions fitted = layer_options(width, true);

  // The edge scenes carry no randomness: build them once.
  std::vector<Scene> edge_scenes;
  for (const Continuum c : edge_continua) {
    for (const double step : edge_steps) edge_scenes.push_back(compton_edges(width, c, step));
  }
  const std::vector<double> blank_scenes[] = {
      continuum(all_continua[0]), continuum(all_continua[1]), continuum(all_continua[2]),
      continuum(all_continua[3])};

  std::vector<SearchScores> by_library(jobs.size());
  std::vector<SearchScores> by_layer(jobs.size());
  std::vector<SearchScores> by_fitted(jobs.size());
  morvelt::for_each_index(jobs.size(), config.threads, [&](std::size_t n) {
    const Job& job = jobs[n];
    std::mt19937_64 rng = spectrum_rng(config.seed, scenario_id(width_index, job),
                                       static_cast<std::uint64_t>(job.index));
    Scene scene;
    const Scene* used = &scene;
    switch (job.kind) {
      case Kind::blank:
        scene.expected = blank_scenes[static_cast<int>(job.continuum)];
        break;
      case Kind::single:
        scene = single_peaks(width, job.continuum, rng);
        break;
      case Kind::doublet:
        scene = doublets(width, job.continuum, separations_fwhm[job.separation],
                         area_ratios[job.ratio], rng);
        break;
      case Kind::edge:
        used =
            &edge_scenes[static_cast<std::size_t>(job.step) +
                         (job.continuum == edge_continua[0] ? 0U : std::size_t{edge_step_count})];
        break;
    }
    const std::vector<double> counts = morvelt_test::poisson_counts(used->expected, rng);
    score(job.kind, job, *used, zones, morvelt::find_peaks(counts.data(), counts.size(), library),
          by_library[n]);
    score(job.kind, job, *used, zones, morvelt::find_peaks(counts.data(), counts.size(), layer),
          by_layer[n]);
    if (fit_available) {
      score(job.kind, job, *used, zones, morvelt::find_peaks(counts.data(), counts.size(), fitted),
            by_fitted[n]);
    }
  });

  WidthScores result{width, {}, {}, {}};
  for (std::size_t n = 0; n < jobs.size(); ++n) {
    result.library += by_library[n];
    result.layer += by_layer[n];
    result.fitted += by_fitted[n];
  }
  return result;
}

int spectra_for(const Case& c, const Config& config) {
  if (config.count > 0) return config.count;
  return config.quick ? std::max(2, c.spectra / 10) : c.spectra;
}

// The options each search gets for a case: the width given (times its
// scale), or none for the layer when automatic; the library always gets one.
morvelt::SearchOptions case_options(const Case& c, Search search) {
  morvelt::SearchOptions o;
  morvelt::Resolution r = c.detector.resolution(c.channels);
  r.k0 *= c.scale;
  r.k1 *= c.scale;
  r.k2 *= c.scale;
  const bool fixed = r.k1 == 0.0 && r.k2 == 0.0;
  if (search == Search::library) {
    if (fixed) {
      o.kernel_width = r.k0;
    } else {
      o.library_resolution = r;
    }
    return o;
  }
  set_fit(o, search == Search::fitted);
  if (c.given == Given::automatic) return o;
  if (fixed) {
    o.fwhm = r.k0;
  } else {
    o.resolution = r;
  }
  return o;
}

std::vector<CaseResult> run_cases(const Config& config) {
  const std::vector<Case> cases = scene_table();
  struct CaseJob {
    std::size_t scene;
    int index;
  };
  std::vector<CaseJob> jobs;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (int i = 0; i < spectra_for(cases[c], config); ++i) jobs.push_back({c, i});
  }
  std::vector<CaseResult> per_job(jobs.size());
  morvelt::for_each_index(jobs.size(), config.threads, [&](std::size_t n) {
    const Case& c = cases[jobs[n].scene];
    std::mt19937_64 rng =
        spectrum_rng(config.seed, scene_id(c), static_cast<std::uint64_t>(jobs[n].index));
    const SceneSpectrum scene = build_scene(c, rng);
    const std::vector<double> counts = morvelt_test::poisson_counts(scene.expected, rng);
    for (const Search s : all_searches) {
      if (!runs(s)) continue;
      const morvelt::Analysis a =
          morvelt::find_peaks(counts.data(), counts.size(), case_options(c, s));
      score_case(a, c, scene, s != Search::library && c.given == Given::automatic,
                 per_job[n].by[static_cast<int>(s)]);
    }
  });
  std::vector<CaseResult> results;
  results.reserve(cases.size());
  for (const Case& c : cases) results.push_back({c, {}});
  for (std::size_t n = 0; n < jobs.size(); ++n) {
    for (int s = 0; s < search_count; ++s) results[jobs[n].scene].by[s] += per_job[n].by[s];
  }
  return results;
}

void write_report(std::ostream& out, const Config& config, const std::vector<WidthScores>& results,
                  const std::vector<CaseResult>& cases, double seconds) {
  std::ostringstream measured_text;
  measured_text << "## Measured spectra\n\n";
  const MeasuredSummary measured =
      write_measured_tables(measured_text, config.lines_file, config.spectra_dir, !config.quick);

  const Counts n = counts_for(config);
  out << "# Detection quality\n\n"
      << "Produced by `" << config.command << "` (seed " << config.seed << ", "
      << (config.quick ? "quick" : "full") << " mode; the synthetic spectra took " << seconds
      << " s), the binary being `bench/quality/morvelt_quality` of the build directory. Results "
         "do not depend on --threads; `--quick` runs about a tenth of the spectra, for tuning. "
      << (fit_available ? "Every scene is searched three ways: `library`, `layer` (the layer "
                          "with `fit = false`) and `layer + fit`."
                        : "This build's layer has no fitting stage: the `layer + fit` rows are "
                          "left out.")
      << " With `--output FILE`, only the text between the two `morvelt_quality` marks is "
         "rewritten; sections outside them are kept.\n\n"
      << "Synthetic spectra of " << spectrum_channels
      << " channels, Poisson counts, sigma 3. Per FWHM: " << n.blank << " peak-free and "
      << n.single << " single-peak spectra per continuum, " << n.doublet
      << " doublet spectra per separation and ratio, " << n.edge
      << " Compton-edge spectra per continuum and step height (4 edges each). "
      << "Peaks integrate a Gaussian over each channel. `library` is the library's exact call "
         "(`kernel_width = FWHM`, or `library_resolution` for the model), `layer` the analysis "
         "layer (`fwhm`, or `resolution`). Lc = 2.33 sqrt(B), B the continuum under 2.5 FWHM. "
         "A peak is found when a reported peak lies within 0.5 FWHM of it.\n\n"
      << "Continua: flat at 100, 1,000 and 10,000 counts per channel, and falling exponentially "
         "from 10,000 to 100. Isolated peaks sit 12 FWHM apart at random offsets, doublets "
         "(14 + separation) FWHM apart, all at least 40 channels and 12 FWHM from the ends. "
         "Compton edges: four lines (channels 1000, 2250, 3750 and 6500, at 0.4 keV per "
         "channel) with their Klein-Nishina continua broadened by the peaks' resolution, on the "
         "flat 1,000 and the falling continuum, the density just below each edge 0.3 or 1 times "
         "the continuum there, each photopeak a third of its Compton continuum's area.\n\n";
  write_fit_goals(out, results, cases, measured);
  out << "## Synthetic spectra\n\n";
  write_synthetic_tables(out, results);
  out << "## Scenes\n\n";
  write_scene_tables(out, cases);
  out << measured_text.str();
}

// The report replaces the text between these marks of an existing file, so
// that sections written by hand around it stay.
constexpr const char* begin_mark = "<!-- morvelt_quality: begin -->\n";
constexpr const char* end_mark = "<!-- morvelt_quality: end -->\n";

std::string merged_into(const std::string& path, const std::string& report) {
  std::string marked = std::string(begin_mark) + report + end_mark;
  std::ifstream file(path);
  if (!file) return marked;
  std::ostringstream text;
  text << file.rdbuf();
  const std::string old = text.str();
  const auto begin = old.find(begin_mark);
  const auto end = old.find(end_mark);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return marked;
  return old.substr(0, begin) + marked + old.substr(end + std::string(end_mark).size());
}

constexpr const char* usage_text =
    "usage: morvelt_quality [--quick] [--output FILE] [--seed N] [--threads N]\n"
    "                       [--count N] [--spectra DIR] [--lines FILE]\n"
    "  --quick        fewer spectra (about a tenth), for tuning\n"
    "  --output FILE  write the tables to FILE instead of stdout\n"
    "  --seed N       the random seed (default 12)\n"
    "  --threads N    spectra searched at once (default 1; 0: one per core)\n"
    "  --count N      spectra per case instead of the mode's own\n"
    "  --spectra DIR  the measured spectra (the .counts files)\n"
    "  --lines FILE   the lines expected in them\n";

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "morvelt_quality: " << why << "\n" << usage_text;
  std::exit(2);
}

Config parse(int argc, char** argv) {
  Config c;
  c.command = "morvelt_quality";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    c.command += " " + arg;
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      c.command += " " + std::string(argv[i + 1]);
      return argv[++i];
    };
    const auto number = [&](long long lo, long long hi) {
      const std::string text = value();
      char* end = nullptr;
      const long long x = std::strtoll(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0' || x < lo || x > hi) {
        usage(arg + " wants a whole number from " + std::to_string(lo) + " to " +
              std::to_string(hi));
      }
      return x;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text;
      std::exit(0);
    } else if (arg == "--quick") {
      c.quick = true;
    } else if (arg == "--output") {
      c.output = value();
    } else if (arg == "--seed") {
      c.seed = static_cast<std::uint64_t>(number(0, 4294967295LL));
    } else if (arg == "--threads") {
      c.threads = static_cast<unsigned>(number(0, 256));
    } else if (arg == "--count") {
      c.count = static_cast<int>(number(1, 100000));
    } else if (arg == "--spectra") {
      c.spectra_dir = value();
    } else if (arg == "--lines") {
      c.lines_file = value();
    } else {
      usage("unknown argument " + arg);
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const Config config = parse(argc, argv);
  try {
    const auto start = std::chrono::steady_clock::now();
    std::vector<WidthScores> results;
    const std::vector<Width> all = widths();
    for (std::size_t w = 0; w < all.size(); ++w) {
      results.push_back(run_width(static_cast<int>(w), all[w], config));
    }
    const std::vector<CaseResult> cases = run_cases(config);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double seconds =
        static_cast<double>(static_cast<long long>(elapsed.count() * 10.0)) / 10.0;
    std::ostringstream text;
    write_report(text, config, results, cases, seconds);
    if (config.output.empty()) {
      std::cout << text.str();
    } else {
      const std::string merged = merged_into(config.output, text.str());
      std::ofstream file(config.output);
      file << merged;
      if (!file) {
        std::cerr << "morvelt_quality: cannot write " << config.output << "\n";
        return 1;
      }
      std::cerr << "morvelt_quality: wrote " << config.output << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "morvelt_quality: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
