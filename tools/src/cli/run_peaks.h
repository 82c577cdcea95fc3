// `morvelt peaks`: every file read, searched and written, in parallel, the
// output in input order.
#ifndef MORVELT_TOOLS_RUN_PEAKS_H
#define MORVELT_TOOLS_RUN_PEAKS_H

#include "cli/peaks_arguments.h"

namespace morvelt::tools {

// 0 when every file was read, searched and written; kExitFailure when any
// failed (the others are still processed) or the output could not be
// written.
int run_peaks(const PeaksPlan& plan);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RUN_PEAKS_H
