// Scores of the scene table's rows, per search, and their tables.
#ifndef MORVELT_BENCH_QUALITY_SCENE_SCORING_H
#define MORVELT_BENCH_QUALITY_SCENE_SCORING_H

#include <ostream>
#include <vector>

#include "morvelt/analysis.hpp"
#include "scenes.h"
#include "scoring.h"
#include "searches.h"

namespace quality {

struct CaseScores {
  Rate found[max_levels];  // per level of the case
  Rate resolved;           // multiplets: every member found, each by a peak of its own
  Rate split;              // isolated lines of the top level: two reported peaks within 1 FWHM
  Tally false_peaks;       // reported peaks more than 1 FWHM from every line, per channel
  // Lines of the top level (every member of a multiplet), when found:
  Moments area_error;       // (area - true) / true
  Moments area_pull;        // (area - true) / area_sd
  Moments position_error;   // (found - true) / FWHM
  Moments apart;            // multiplet members: shift away from their group's centre, FWHM
  Moments weak_area_error;  // the weaker members of unequal multiplets
  Moments weak_apart;
  // The automatic width against the truth, per spectrum:
  Moments width_error;     // the worst |found / true - 1| over the range
  Moments width_at_peaks;  // the worst at the strong peaks
  Rate width_within_10;    // worst error over the range within 10 %
  Rate width_within_25;

  CaseScores& operator+=(const CaseScores& other);
};

struct CaseResult {
  Case scene;
  CaseScores by[search_count];  // indexed by Search
};

// Scores one search of one spectrum; the width only where the layer chose it.
void score_case(const morvelt::Analysis& analysis, const Case& c, const SceneSpectrum& scene,
                bool judge_width, CaseScores& scores);

void write_scene_tables(std::ostream& out, const std::vector<CaseResult>& results);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SCENE_SCORING_H
