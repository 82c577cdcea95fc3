// morvelt C++ layer: the two searches with owned, correctly sized arrays,
// checked arguments and peaks that carry their channel, height and
// significance. Header-only; it calls the two functions of morvelt.h and
// adds nothing to what the library exports.
#ifndef MORVELT_HPP
#define MORVELT_HPP

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt.h"

namespace morvelt {

struct Peak {
  int channel;          // channel of the response minimum
  double position;      // sub-channel position; channel i's centre is i
  double height;        // the spectrum's value at `channel`
  double significance;  // response / its standard deviation (negative for peaks)
};

struct SearchResult {
  std::vector<double> filtered;   // filter response per channel
  std::vector<double> threshold;  // -(sigma * standard deviation) per channel
  std::vector<Peak> peaks;        // in ascending channel order
};

// FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x, x the channel.
struct Resolution {
  double k0;
  double k1;
  double k2;
};

namespace detail {

[[noreturn]] inline void reject(const char* argument, const std::string& why) {
  throw std::invalid_argument(std::string("morvelt: ") + argument + " " + why);
}

inline int checked_length(std::size_t length) {
  if (length > static_cast<std::size_t>(INT_MAX))
    reject("counts", "has more than INT_MAX channels");
  return static_cast<int>(length);
}

inline void check_sigma(double sigma) {
  if (!std::isfinite(sigma)) reject("sigma", "must be finite");
}

inline bool width_in_limits(double width) {
  return std::isfinite(width) && width > 0.0 && std::isfinite(5.546 / width / width) &&
         3.0 * width < 500.0;
}

inline void check_width(const char* argument, double width) {
  if (!width_in_limits(width)) {
    // %g, not std::to_string: a width of 1e-200 must not read as 0.000000.
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.17g", width);
    reject(argument,
           std::string("must be positive and finite with 3 * width < 500 (got ") + shown + ")");
  }
}

// The library returns neither the peak channels nor (for the fixed-width
// search) their number. Both follow exactly from its own outputs: the
// channels whose response passes the same three tests it applies.
inline std::vector<int> peak_channels(const std::vector<double>& filtered,
                                      const std::vector<double>& threshold) {
  std::vector<int> channels;
  const std::size_t n = filtered.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double b = filtered[i];
    if (filtered[i - 1] >= b && filtered[i + 1] >= b && threshold[i] > b) {
      channels.push_back(static_cast<int>(i));
    }
  }
  return channels;
}

inline std::vector<Peak> make_peaks(const double* counts, const std::vector<double>& filtered,
                                    const std::vector<double>& threshold,
                                    const std::vector<double>& positions, double sigma) {
  const std::vector<int> channels = peak_channels(filtered, threshold);
  std::vector<Peak> peaks;
  peaks.reserve(channels.size());
  for (std::size_t n = 0; n < channels.size(); ++n) {
    const auto ch = static_cast<std::size_t>(channels[n]);
    // The threshold is -(sd * sigma); sigma 0 leaves nothing to recover sd from.
    const double sd = threshold[ch] / -sigma;
    const double significance =
        sigma != 0.0 ? filtered[ch] / sd : std::numeric_limits<double>::quiet_NaN();
    peaks.push_back(Peak{channels[n], positions[n], counts[ch], significance});
  }
  return peaks;
}

}  // namespace detail

// Fixed-width search. Throws std::invalid_argument for a width outside
// (0, 500/3), a non-finite sigma, or more than INT_MAX channels.
inline SearchResult find_peaks(const double* counts, std::size_t length, double fwhm,
                               double sigma = 3.0) {
  const int count = detail::checked_length(length);
  detail::check_width("fwhm", fwhm);
  detail::check_sigma(sigma);
  SearchResult result{std::vector<double>(length), std::vector<double>(length), {}};
  if (count == 0) return result;
  std::vector<double> positions(length);
  // The library only reads the spectrum; its parameter is not const.
  morvelt_dll(const_cast<double*>(counts), result.filtered.data(), result.threshold.data(),
              positions.data(), sigma, count, fwhm);
  result.peaks = detail::make_peaks(counts, result.filtered, result.threshold, positions, sigma);
  return result;
}

// Without this overload a non-const C array would bind better to the
// container overload below and turn (counts, length, fwhm) into
// (counts, fwhm, sigma).
inline SearchResult find_peaks(double* counts, std::size_t length, double fwhm,
                               double sigma = 3.0) {
  return find_peaks(static_cast<const double*>(counts), length, fwhm, sigma);
}

// Calibrated-width search; block_span defaults to the spectrum length. Every
// block that block_span asks for and that starts less than 499 channels past
// the end of the spectrum must get a kernel width FWHM(x) / 2.355 * 1.5
// within (0, 500/3), or std::invalid_argument is thrown.
inline SearchResult find_peaks_calibrated(const double* counts, std::size_t length,
                                          Resolution resolution, double sigma = 3.0,
                                          std::optional<int> block_span = std::nullopt) {
  const int count = detail::checked_length(length);
  detail::check_sigma(sigma);
  const int span = block_span.value_or(count);
  const int blocks = span >= 128 ? span / 128 : 1;
  double coefficients[3] = {resolution.k0, resolution.k1, resolution.k2};
  // A block reaches back at most 499 channels before its start; one that
  // starts further past the end changes nothing, and a span beyond the
  // spectrum (which filters its last channels) stays usable.
  for (int b = 0; b < blocks && 128 * b - 499 < count; ++b) {
    const double x = b == 0 ? 0.0 : static_cast<double>(128 * b - 1);
    const double fwhm = (std::sqrt(x) * coefficients[1] + coefficients[0]) + coefficients[2] * x;
    detail::check_width("resolution", fwhm / 2.355 * 1.5);
  }
  // Zero-filled: channels the blocks never reach are read as they are.
  SearchResult result{std::vector<double>(length), std::vector<double>(length), {}};
  if (count == 0) return result;
  std::vector<double> positions(length);
  std::vector<int> heights(length);
  morvelt_fwhm(const_cast<double*>(counts), result.filtered.data(), result.threshold.data(),
               positions.data(), heights.data(), sigma, count, 0.0, coefficients, span);
  result.peaks = detail::make_peaks(counts, result.filtered, result.threshold, positions, sigma);
  return result;
}

// Any contiguous container of doubles (std::vector, std::array, std::span,
// a C array...); others, a std::vector<float> say, do not match.
template <class Container>
auto find_peaks(const Container& counts, double fwhm, double sigma = 3.0)
    -> decltype(static_cast<const double*>(std::data(counts)), std::size(counts), SearchResult{}) {
  return find_peaks(std::data(counts), std::size(counts), fwhm, sigma);
}

template <class Container>
auto find_peaks_calibrated(const Container& counts, Resolution resolution, double sigma = 3.0,
                           std::optional<int> block_span = std::nullopt)
    -> decltype(static_cast<const double*>(std::data(counts)), std::size(counts), SearchResult{}) {
  return find_peaks_calibrated(std::data(counts), std::size(counts), resolution, sigma, block_span);
}

}  // namespace morvelt

#endif  // MORVELT_HPP
