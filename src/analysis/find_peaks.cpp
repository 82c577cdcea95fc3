// The layer's search: what it hands the library and what it makes of the
// arrays that come back.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/arguments.h"
#include "analysis/library_calls.h"
#include "morvelt/analysis.hpp"

namespace morvelt {

namespace {

using analysis::LibraryOutput;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double energy_at(const SpectrumView& s, double position) {
  return s.energy ? s.energy->energy(position) : kNaN;
}

double sd_from(double threshold, double sigma) { return threshold / -sigma; }

double ratio_or_zero(double response, double sd) {
  if (sd > 0.0) return response / sd;
  return response == 0.0 ? 0.0 : kNaN;
}

// The exact calls: the library's own peaks, with what follows from its arrays.
Analysis library_search(const SpectrumView& s, const SearchOptions& options) {
  Analysis a;
  a.sigma = options.sigma;
  LibraryOutput out;
  if (options.kernel_width) {
    a.width = {WidthSource::kernel_width, {*options.kernel_width, 0.0, 0.0}, 0};
    out = analysis::call_fixed(s.counts, s.length, *options.kernel_width, options.sigma);
  } else {
    const Resolution& m = *options.library_resolution;
    a.width = {WidthSource::library_resolution, m, 0};
    const int count = static_cast<int>(s.length);
    const int span = options.block_span.value_or(count);
    const double model[3] = {m.k0, m.k1, m.k2};
    out = analysis::call_calibrated(s.counts, s.length, model, options.sigma, span);
    const long long blocks = span >= 128 ? span / 128 : 1;
    const long long covered = 128 * blocks - 1;
    if (covered < count) {
      a.unsearched.push_back(
          {s.first_channel + static_cast<int>(covered), s.first_channel + count - 1});
    }
  }
  a.significance.resize(s.length);
  for (std::size_t i = 0; i < s.length; ++i) {
    a.significance[i] = ratio_or_zero(out.filtered[i], sd_from(out.threshold[i], options.sigma));
  }
  for (std::size_t n = 0; n < out.channels.size(); ++n) {
    const int ch = out.channels[n];
    const double position = out.positions[n] + s.first_channel;
    const auto i = static_cast<std::size_t>(ch);
    const double peak_fwhm = options.kernel_width
                                 ? *options.kernel_width
                                 : options.library_resolution->fwhm(static_cast<double>(ch));
    a.peaks.push_back(Peak{ch + s.first_channel, position, energy_at(s, position),
                           a.significance[i], peak_fwhm, kNaN, kNaN, Flag::none});
  }
  a.filtered = std::move(out.filtered);
  a.threshold = std::move(out.threshold);
  return a;
}

Analysis layer_search(const SpectrumView& s, const SearchOptions& options);

}  // namespace

Analysis find_peaks(const SpectrumView& spectrum, const SearchOptions& options) {
  check_options(options);
  check_counts(spectrum.counts, spectrum.length);
  if (options.kernel_width || options.library_resolution) return library_search(spectrum, options);
  return layer_search(spectrum, options);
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

std::vector<Analysis> find_peaks_many(const std::vector<SpectrumView>& spectra,
                                      const SearchOptions& options, unsigned threads) {
  check_options(options);
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    try {
      check_counts(spectra[i].counts, spectra[i].length);
    } catch (const ArgumentError& e) {
      throw ArgumentError("spectra[" + std::to_string(i) + "]", e.what());
    }
  }
  std::vector<Analysis> results(spectra.size());
  for_each_index(spectra.size(), threads,
                 [&](std::size_t i) { results[i] = find_peaks(spectra[i], options); });
  return results;
}

namespace {

Analysis layer_search(const SpectrumView& s, const SearchOptions& options) {
  // Placeholder until the layer's rules land: one fixed-width call.
  SearchOptions raw = options;
  const double fwhm = options.fwhm.value_or(4.0);
  raw.fwhm.reset();
  raw.kernel_width = kernel_width_for(fwhm);
  Analysis a = library_search(s, raw);
  a.width = {options.fwhm ? WidthSource::fwhm : WidthSource::fallback, {fwhm, 0.0, 0.0}, 0};
  return a;
}

}  // namespace

}  // namespace morvelt
