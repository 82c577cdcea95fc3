// Each file's facts in words, the same in the table, the CSV comments and
// the plot: the energy calibration used, the flagged candidates, the
// channels no block searched.
#ifndef MORVELT_TOOLS_SUMMARY_H
#define MORVELT_TOOLS_SUMMARY_H

#include <string>

#include "search.h"

namespace morvelt::tools {

// "E = 0 + 0.5 x keV (energy_calibration_kev; --calibration auto)", or
// "none in the file" / "none (--calibration none)".
std::string describe_energy(const FileResult& result);

// "2 edge, 1 step" or "none".
std::string describe_flagged(const morvelt::Analysis& analysis);

// Percent of the real time the detector was dead: 100 (real - live) / real,
// NaN unless both are known with 0 <= live <= real and real > 0.
double dead_time_percent(const morvelt::Analysis& analysis);

// "live time 300 s, real time 310 s, dead time 3.23 %", "unknown" for what
// the file does not say.
std::string describe_times(const morvelt::Analysis& analysis);

// "background: BG.spe, live-time ratio 1.05313 (areas scaled by it), 4
// lines only in the background".
std::string describe_background(const FileResult& result);

// "only in the background: position 1571.16, energy_kev 294.605, area 49.5
// (sd 15.9)".
std::string describe_background_line(const morvelt::BackgroundLine& line);

// "12 regions" or "none".
std::string describe_fit(const morvelt::Analysis& analysis);

// "0-127, 4000-4095" or "none".
std::string describe_unsearched(const morvelt::Analysis& analysis);

// Shortest text that reads back as the same double; "nan", "inf", "-inf"
// for the others.
std::string shortest(double value);

// printf-style with one conversion; "nan" for a NaN whatever its sign.
std::string formatted(const char* format, double value);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SUMMARY_H
