// The measured spectra: the layer's automatic search scored against the
// lines known to be in them (bench/quality/measured_lines.txt).
#ifndef MORVELT_BENCH_QUALITY_MEASURED_H
#define MORVELT_BENCH_QUALITY_MEASURED_H

#include <cmath>
#include <ostream>
#include <string>

#include "searches.h"

namespace quality {

// What the goals read off the measured spectra, per search (the library's
// exact call is not run on them).
struct MeasuredSummary {
  bool ran = false;
  long long lines = 0;
  long long found[search_count] = {};
  int eu_lines = 0;  // strong lines of the area check
  // The largest |area / window sum - 1| over them; NaN where not run.
  double eu_worst[search_count] = {std::nan(""), std::nan(""), std::nan("")};
  // The same for the fitted search against a window sum over the continuum
  // its own regions fitted; NaN where not run.
  double eu_worst_fit_continuum = std::nan("");
};

// Reads the expected lines from `lines_file` and the counts from
// `spectra_dir`, searches each spectrum with no width given and writes the
// tables; a note instead where the directory or a spectrum is absent.
MeasuredSummary write_measured_tables(std::ostream& out, const std::string& lines_file,
                                      const std::string& spectra_dir, bool list_peaks);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_MEASURED_H
