// One file's search as the tool runs it: read, hand to the analysis layer,
// keep what the outputs need.
#ifndef MORVELT_TOOLS_SEARCH_H
#define MORVELT_TOOLS_SEARCH_H

#include <optional>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "morvelt/spectrum.hpp"
#include "readers/read.h"

namespace morvelt::tools {

struct FileResult {
  std::string name;
  morvelt::Spectrum spectrum;
  // Searched with include_flagged, so that the plot can always show them;
  // the listings drop them unless list_flagged.
  morvelt::Analysis analysis;
  morvelt::readers::EnergyChoice calibration = morvelt::readers::EnergyChoice::automatic;
  bool list_flagged = false;
  // A calibration fitted to known lines (the spectrum's energy is then its
  // calibration and the peaks those of a search with it), and the detection
  // limits asked for (lab_steps.h).
  std::optional<morvelt::LineCalibration> line_calibration;
  std::string lines_from;  // "Eu-152 lines", "the lines given"
  std::optional<std::vector<morvelt::DetectionLimit>> limits;
  std::string plot;   // where its plot was written; empty: none
  std::string error;  // what failed after the search (its plot, say); empty: nothing
  // With --background: the correction of every peak of `analysis`, and the
  // background's file name as the outputs show it.
  std::optional<morvelt::BackgroundCorrection> background;
  std::string background_name;
};

// The peaks a listing shows, in ascending channel.
std::vector<const morvelt::Peak*> listed_peaks(const FileResult& result);

// A listed peak's background correction; null without --background.
const morvelt::CorrectedPeak* corrected_peak(const FileResult& result, const morvelt::Peak* peak);

// Searches a spectrum already read. options.include_flagged is ignored (the
// search always keeps them; list_flagged decides the listing). Throws
// morvelt::ArgumentError for what the layer refuses in this spectrum.
FileResult search_spectrum(
    std::string name, morvelt::Spectrum spectrum, const morvelt::SearchOptions& options,
    bool list_flagged,
    morvelt::readers::EnergyChoice calibration = morvelt::readers::EnergyChoice::automatic);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SEARCH_H
