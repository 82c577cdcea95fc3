// The lab's options of `morvelt peaks` and `morvelt calibrate`: lines to
// calibrate from (--calibrate-lines / --lines, or a --source of the built-in
// table), the calibration's --terms, and --at for detection limits. The text
// is turned into numbers here; the layer judges them (lab.hpp) before any
// file is read.
#ifndef MORVELT_TOOLS_LAB_ARGUMENTS_H
#define MORVELT_TOOLS_LAB_ARGUMENTS_H

#include <optional>
#include <string>
#include <vector>

#include "morvelt/lab.hpp"

namespace morvelt::tools {

// The text of every option the user gave; nullopt for those not given.
struct LabArguments {
  std::optional<std::string> lines;  // E1,E2,... keV
  const char* lines_option = "--calibrate-lines";
  std::optional<std::string> source;
  std::optional<std::string> terms;
  std::optional<std::string> at;  // E1,E2,... keV
};

struct LabPlan {
  std::vector<morvelt::GammaLine> lines;  // empty: no calibration
  std::string lines_from;                 // "Eu-152 lines", "the lines given"
  morvelt::CalibrationOptions calibration;
  // Detection limits at these energies (keV); with --source and no --at, the
  // source's lines.
  std::optional<std::vector<double>> at;
  // The energies are the source's lines, not typed: one the spectrum does
  // not reach is passed over with a warning instead of failing the file.
  bool at_from_source = false;

  bool calibrates() const { return !lines.empty(); }
};

// Throws UsageError quoting the option and the text typed, with the layer's
// reason where the layer refuses it.
LabPlan plan_lab(const LabArguments& arguments);

// A refusal of the layer's lab functions in the user's terms ("at needs an
// energy calibration" becomes "--at: needs ...").
std::string lab_option_terms(const morvelt::ArgumentError& error, const LabArguments& arguments);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_LAB_ARGUMENTS_H
