#include "analysis/library_calls.h"

#include "analysis/library_core.h"

namespace morvelt::analysis {

namespace {

// The library's locator hands over each peak's channel with its position,
// so the channels come from the search itself rather than a second one.
struct Collect {
  LibraryOutput* out;
  void operator()(int channel, double position) const {
    out->channels.push_back(channel);
    out->positions.push_back(position);
  }
};

}  // namespace

LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma) {
  LibraryOutput out{std::vector<double>(length), std::vector<double>(length), {}, {}};
  if (length == 0) return out;
  core::fixed_width_search_to(counts, out.filtered.data(), out.threshold.data(), sigma,
                              static_cast<int>(length), kernel_width, Collect{&out});
  return out;
}

LibraryOutput call_calibrated(const double* counts, std::size_t length, const double model[3],
                              double sigma, int block_span) {
  LibraryOutput out{std::vector<double>(length, 0.0), std::vector<double>(length, 0.0), {}, {}};
  if (length == 0) return out;
  core::calibrated_search_to(counts, out.filtered.data(), out.threshold.data(), sigma,
                             static_cast<int>(length), model, block_span, Collect{&out});
  return out;
}

}  // namespace morvelt::analysis
