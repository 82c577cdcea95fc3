#include "search.h"

#include <utility>

namespace morvelt::tools {

std::vector<const morvelt::Peak*> listed_peaks(const FileResult& result) {
  std::vector<const morvelt::Peak*> peaks;
  peaks.reserve(result.analysis.peaks.size());
  for (const morvelt::Peak& p : result.analysis.peaks) {
    if (result.list_flagged || p.flag == morvelt::Flag::none) peaks.push_back(&p);
  }
  return peaks;
}

const morvelt::CorrectedPeak* corrected_peak(const FileResult& result, const morvelt::Peak* peak) {
  if (!result.background || result.analysis.peaks.empty()) return nullptr;
  const auto k = static_cast<std::size_t>(peak - result.analysis.peaks.data());
  return k < result.background->peaks.size() ? &result.background->peaks[k] : nullptr;
}

FileResult search_spectrum(std::string name, morvelt::Spectrum spectrum,
                           const morvelt::SearchOptions& options, bool list_flagged,
                           morvelt::readers::EnergyChoice calibration) {
  FileResult result;
  result.name = std::move(name);
  result.list_flagged = list_flagged;
  result.calibration = calibration;
  morvelt::SearchOptions with_flagged = options;
  with_flagged.include_flagged = true;
  result.analysis = morvelt::find_peaks(spectrum, with_flagged);
  result.spectrum = std::move(spectrum);
  return result;
}

}  // namespace morvelt::tools
