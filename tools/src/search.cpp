#include "search.h"

#include <sstream>

namespace morvelt::tools {

std::string SearchSettings::describe() const {
  std::ostringstream out;
  out.precision(6);
  if (resolution) {
    out << "resolution " << resolution->k0 << "," << resolution->k1 << "," << resolution->k2;
    if (block_span) out << ", block span " << *block_span;
  } else {
    out << "fwhm " << fwhm.value_or(kDefaultFwhm);
  }
  out << ", sigma " << sigma;
  return out.str();
}

FileResult search_spectrum(std::string name, Spectrum spectrum, const SearchSettings& settings) {
  FileResult result;
  result.name = std::move(name);
  result.search_settings = settings;
  result.settings = settings.describe();
  morvelt::SearchOptions options;
  options.sigma = settings.sigma;
  if (settings.resolution && settings.block_span) {
    options.library_resolution = settings.resolution;
    options.block_span = settings.block_span;
  } else if (settings.resolution) {
    options.resolution = settings.resolution;
  } else {
    options.fwhm = settings.fwhm.value_or(kDefaultFwhm);
  }
  result.search = morvelt::find_peaks(spectrum.counts.data(), spectrum.counts.size(), options);
  const double offset = spectrum.first_channel;
  for (const morvelt::Peak& p : result.search.peaks) {
    const double height = spectrum.counts[static_cast<std::size_t>(p.channel)];
    ReportedPeak r{spectrum.first_channel + p.channel, offset + p.position, height, p.significance,
                   std::nullopt};
    if (spectrum.energy) r.energy_kev = spectrum.energy->energy(r.position);
    result.peaks.push_back(r);
  }
  result.spectrum = std::move(spectrum);
  return result;
}

}  // namespace morvelt::tools
