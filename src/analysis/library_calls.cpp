#include "analysis/library_calls.h"

#include <algorithm>
#include <cmath>

#include "analysis/library_core.h"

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

}  // namespace

LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma) {
  LibraryOutput out{
      std::vector<double>(length), std::vector<double>(length), std::vector<double>(length), {}};
  if (length == 0) return out;
  core::fixed_width_search(counts, out.filtered.data(), out.threshold.data(), out.positions.data(),
                           sigma, static_cast<int>(length), kernel_width);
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
  const int n = core::calibrated_search(counts, out.filtered.data(), out.threshold.data(),
                                        out.positions.data(), heights.data(), sigma,
                                        static_cast<int>(length), model, block_span);
  collect_channels(out);
  out.positions.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace morvelt::analysis
