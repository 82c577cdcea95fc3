// `morvelt calibrate FILE (--lines E1,... | --source NAME) [--terms 2|3] -o
// OUT.spe`: the file searched, an energy calibration fitted to the lines,
// and the spectrum written with it as an SPE file.
#ifndef MORVELT_TOOLS_RUN_CALIBRATE_H
#define MORVELT_TOOLS_RUN_CALIBRATE_H

#include <optional>
#include <string>

#include "cli/lab_arguments.h"

namespace morvelt::tools {

struct CalibrateArguments {
  std::string file;
  LabArguments lab;  // lines, source and terms; lines_option "--lines"
  std::optional<std::string> output;
  std::optional<std::string> detector;
};

// Throws UsageError for a bad command line (before the file is read: no
// lines, no output, an output that is not .spe or is the input); returns
// exit_failure, with one line on stderr, when the file cannot be read or
// calibrated or the output written. The calibration goes to standard output.
int run_calibrate(const CalibrateArguments& arguments);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RUN_CALIBRATE_H
