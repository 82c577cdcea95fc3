// The lab's steps after a file's search, as the tool runs them: calibrate
// from known lines and search again with that calibration (the route the
// layer gives for later searches, so the peaks are those any front end gets
// from the calibrated spectrum), then detection limits at the energies asked
// for.
#ifndef MORVELT_TOOLS_LAB_STEPS_H
#define MORVELT_TOOLS_LAB_STEPS_H

#include "cli/lab_arguments.h"
#include "search.h"

namespace morvelt::tools {

// Throws morvelt::CalibrationError ("cannot calibrate from Eu-152 lines:
// ...") when the lines do not fit the peaks, std::runtime_error worded in
// the options' names for what the layer refuses in this spectrum (--at
// without a calibration, an energy outside it).
void run_lab_steps(const LabPlan& plan, const LabArguments& typed,
                   const morvelt::SearchOptions& options, FileResult& result);

// The name a fitted calibration is shown under: "fitted to Eu-152 lines".
std::string fitted_source(const std::string& lines_from);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_LAB_STEPS_H
