// Peaks as CSV: one header line, then one row per peak of every file.
#ifndef MORVELT_TOOLS_CSV_H
#define MORVELT_TOOLS_CSV_H

#include <ostream>

#include "search.h"

namespace morvelt::tools {

void write_csv_header(std::ostream& out);
// energy_kev stays empty for spectra without a calibration.
void write_csv_rows(std::ostream& out, const FileResult& result);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_CSV_H
