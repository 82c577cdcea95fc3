// The measured spectra: the layer's automatic search scored against the
// lines known to be in them (bench/quality/measured_lines.txt).
#ifndef MORVELT_BENCH_QUALITY_MEASURED_H
#define MORVELT_BENCH_QUALITY_MEASURED_H

#include <ostream>
#include <string>

namespace quality {

// Reads the expected lines from `lines_file` and the counts from
// `spectra_dir`, searches each spectrum with no width given and writes the
// tables; a note instead where the directory or a spectrum is absent.
void write_measured_tables(std::ostream& out, const std::string& lines_file,
                           const std::string& spectra_dir, bool list_peaks);

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_MEASURED_H
