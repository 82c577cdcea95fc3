// Scores of one search on synthetic spectra, and the tables they make.
#ifndef MORVELT_BENCH_QUALITY_SCORING_H
#define MORVELT_BENCH_QUALITY_SCORING_H

#include <ostream>
#include <vector>

#include "morvelt/analysis.hpp"
#include "searches.h"
#include "synthetic.h"

namespace quality {

struct Rate {
  long long hits = 0;
  long long trials = 0;

  void add(bool hit) {
    hits += hit ? 1 : 0;
    ++trials;
  }
  Rate& operator+=(const Rate& other);
};

struct Moments {
  long long n = 0;
  double sum = 0.0;
  double sum_sq = 0.0;

  void add(double x) {
    ++n;
    sum += x;
    sum_sq += x * x;
  }
  double mean() const;
  double sd() const;
  double rms() const;
  Moments& operator+=(const Moments& other);
};

// A count of events over some amount of exposure (channels, spectra, edges).
struct Tally {
  long long events = 0;
  double exposure = 0.0;

  Tally& operator+=(const Tally& other);
};

inline constexpr int quarter_count = 4;

struct SearchScores {
  Rate found[multiple_count];
  Rate found_2lc[continuum_count];        // 2 x Lc peaks, per continuum
  Moments position_error;                 // (found - true) / FWHM, 10 x Lc peaks
  Moments area_error;                     // (area - true) / true, 10 x Lc peaks
  Moments area_pull;                      // (area - true) / area_sd, 10 x Lc peaks
  Tally false_peaks[continuum_count];     // peak-free spectra, per channel outside the end zones
  Tally false_by_quarter[quarter_count];  // peak-free spectra, per channel
  Tally unmatched;                        // spectra with peaks: reported where none is
  Tally end_peaks;                        // per spectrum
  Tally edge_peaks;                       // per Compton edge
  Rate resolved[separation_count][ratio_count];

  SearchScores& operator+=(const SearchScores& other);
};

// The peaks a search reports, ascending: flagged candidates left out, and the
// layer's peaks judged by their reported significance (at least sigma); the
// library's exact call is taken as it reports.
struct Reported {
  std::vector<double> position;
  std::vector<double> area;
  std::vector<double> area_sd;
};
Reported reported(const morvelt::Analysis& analysis);

// Peaks whose position lies below `first` or above `last` are end artefacts:
// within 3 FWHM of an end, the half-width of a kernel as wide as the peaks
// (the same channels for both searches).
struct EndZones {
  double first;
  double last;
};
EndZones end_zones(const Width& width);

// Every spectrum: peaks in the end zones.
void score_ends(const Reported& peaks, const EndZones& zones, SearchScores& scores);
void score_blank(const Reported& peaks, Continuum kind, const EndZones& zones,
                 SearchScores& scores);
void score_single_peaks(const Reported& peaks, const Scene& scene, Continuum kind,
                        const EndZones& zones, SearchScores& scores);
void score_doublets(const Reported& peaks, const Scene& scene, int separation, int ratio,
                    SearchScores& scores);
void score_edges(const Reported& peaks, const Scene& scene, SearchScores& scores);

struct WidthScores {
  Width width;
  SearchScores library;  // the library's exact call
  SearchScores layer;    // the layer's search without its fitting stage
  SearchScores fitted;   // the layer's search with it (when the build has it)
};

void write_synthetic_tables(std::ostream& out, const std::vector<WidthScores>& results);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SCORING_H
