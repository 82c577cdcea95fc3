// The layer's entry points: the arguments checked once, then the layer's
// own search (layer_search.h) or the library's exact calls (exact_calls.h).
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/arguments.h"
#include "analysis/exact_calls.h"
#include "analysis/layer_search.h"
#include "morvelt/analysis.hpp"

namespace morvelt {

namespace {

// Arguments already checked.
Analysis search(const SpectrumView& spectrum, const SearchOptions& options) {
  if (options.kernel_width || options.library_resolution) {
    return analysis::exact_call(spectrum, options);
  }
  return analysis::layer_search(spectrum, options);
}

}  // namespace

Analysis find_peaks(const SpectrumView& spectrum, const SearchOptions& options) {
  check_options(options);
  check_counts(spectrum.counts, spectrum.length);
  analysis::check_first_channel(spectrum.first_channel, spectrum.length);
  return search(spectrum, options);
}

Analysis find_peaks(const Spectrum& spectrum, const SearchOptions& options) {
  return find_peaks(view(spectrum), options);
}

Analysis find_peaks(const double* counts, std::size_t length, const SearchOptions& options) {
  SpectrumView v;
  v.counts = counts;
  v.length = length;
  return find_peaks(v, options);
}

void check_batch(const std::vector<SpectrumView>& spectra, const SearchOptions& options) {
  check_options(options);
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    try {
      check_counts(spectra[i].counts, spectra[i].length);
      analysis::check_first_channel(spectra[i].first_channel, spectra[i].length);
    } catch (const ArgumentError& e) {
      throw ArgumentError("spectra[" + std::to_string(i) + "]", e.what());
    }
  }
}

std::vector<Analysis> find_peaks_many(const std::vector<SpectrumView>& spectra,
                                      const SearchOptions& options, unsigned threads,
                                      const std::atomic<bool>* stop) {
  check_batch(spectra, options);
  std::vector<Analysis> results(spectra.size());
  std::atomic<std::size_t> searched{0};
  for_each_index(
      spectra.size(), threads,
      [&](std::size_t i) {
        results[i] = search(spectra[i], options);
        searched.fetch_add(1, std::memory_order_relaxed);
      },
      stop);
  // Set after the last spectrum began, the flag stopped nothing.
  if (searched.load(std::memory_order_relaxed) != spectra.size()) throw Stopped();
  return results;
}

}  // namespace morvelt
