// The peak search as the tool runs it: fixed width or resolution model,
// through the library's C++ layer.
#ifndef MORVELT_TOOLS_SEARCH_H
#define MORVELT_TOOLS_SEARCH_H

#include <optional>
#include <string>
#include <vector>

#include "morvelt.hpp"
#include "morvelt/spectrum.hpp"

namespace morvelt::tools {

struct SearchSettings {
  std::optional<double> fwhm;                     // fixed-width search
  std::optional<morvelt::Resolution> resolution;  // calibrated-width search
  std::optional<int> block_span;
  double sigma = 3.0;

  std::string describe() const;
};

inline constexpr double kDefaultFwhm = 5.0;

// A peak in the file's own channel numbers, with its energy when the
// spectrum is calibrated.
struct ReportedPeak {
  int channel;
  double position;
  double height;
  double significance;
  std::optional<double> energy_kev;
};

struct FileResult {
  std::string name;
  Spectrum spectrum;
  morvelt::Analysis search;
  std::vector<ReportedPeak> peaks;
  SearchSettings search_settings;
  std::string settings;  // search_settings described in words
};

// Throws std::invalid_argument (from the layer) for widths outside its limits.
FileResult search_spectrum(std::string name, Spectrum spectrum, const SearchSettings& settings);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SEARCH_H
