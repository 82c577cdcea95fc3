#include "analysis/library_calls.h"

#include <algorithm>
#include <cmath>

#include "morvelt.h"

namespace morvelt::analysis {

namespace {

void collect_channels(LibraryOutput& out) {
  const std::size_t n = out.filtered.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double b = out.filtered[i];
    if (out.filtered[i - 1] >= b && out.filtered[i + 1] >= b && out.threshold[i] > b) {
      out.channels.push_back(static_cast<int>(i));
    }
  }
}

int half_width(double kernel_width) {
  const double span = 3.0 * kernel_width;
  return span >= 499.0 ? 499 : static_cast<int>(span);
}

}  // namespace

LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma) {
  LibraryOutput out{
      std::vector<double>(length), std::vector<double>(length), std::vector<double>(length), {}};
  if (length == 0) return out;
  // The library only reads the spectrum; its parameter is not const.
  morvelt_dll(const_cast<double*>(counts), out.filtered.data(), out.threshold.data(),
              out.positions.data(), sigma, static_cast<int>(length), kernel_width);
  collect_channels(out);
  out.positions.resize(out.channels.size());
  return out;
}

LibraryOutput call_calibrated(const double* counts, std::size_t length, const double model[3],
                              double sigma, int block_span) {
  LibraryOutput out{std::vector<double>(length, 0.0),
                    std::vector<double>(length, 0.0),
                    std::vector<double>(length),
                    {}};
  if (length == 0) return out;
  std::vector<int> heights(length);
  double coefficients[3] = {model[0], model[1], model[2]};
  const int n = morvelt_fwhm(const_cast<double*>(counts), out.filtered.data(), out.threshold.data(),
                             out.positions.data(), heights.data(), sigma, static_cast<int>(length),
                             0.0, coefficients, block_span);
  collect_channels(out);
  out.positions.resize(static_cast<std::size_t>(n));
  return out;
}

double tap_sum(double kernel_width) {
  const int u = half_width(kernel_width);
  std::vector<double> ones(static_cast<std::size_t>(2 * u + 1), 1.0);
  const LibraryOutput out = call_fixed(ones.data(), ones.size(), kernel_width, 1.0);
  return out.filtered[static_cast<std::size_t>(u)];
}

double unit_peak_response(double kernel_width, double peak_fwhm, double position, int at) {
  const int u = half_width(kernel_width);
  const int first = at - u;
  const std::size_t n = static_cast<std::size_t>(2 * u + 1);
  std::vector<double> expected(n);
  const double s = peak_fwhm / 2.3548200450309493 * std::sqrt(2.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double lo = (static_cast<double>(first) + static_cast<double>(k) - 0.5 - position) / s;
    expected[k] = 0.5 * (std::erf(lo + 1.0 / s) - std::erf(lo));
  }
  const LibraryOutput out = call_fixed(expected.data(), n, kernel_width, 1.0);
  return out.filtered[static_cast<std::size_t>(u)];
}

}  // namespace morvelt::analysis
