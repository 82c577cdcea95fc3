// The fitting stage's goals, each read off the runs with and without the
// fit and the library's exact call, in one table.
#ifndef MORVELT_BENCH_QUALITY_GOALS_H
#define MORVELT_BENCH_QUALITY_GOALS_H

#include <ostream>
#include <vector>

#include "measured.h"
#include "scene_scoring.h"
#include "scoring.h"

namespace quality {

void write_fit_goals(std::ostream& out, const std::vector<WidthScores>& widths,
                     const std::vector<CaseResult>& cases, const MeasuredSummary& measured);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_GOALS_H
