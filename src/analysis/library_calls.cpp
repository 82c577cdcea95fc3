#include "analysis/library_calls.h"

#include "analysis/library_core.h"
#include "analysis/significance.h"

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

// The result's arrays grow a stretch at a time into room made first: made
// whole-length at once, each vector would zero every page first, from
// memory on large spectra. The ratio is taken while the library's stretch
// is in cache.
struct GrowAndRatio {
  LibraryOutput* out;
  double sigma;
  void make_room(int end) const {
    const auto n = static_cast<std::size_t>(end);
    out->filtered.resize(n);
    out->threshold.resize(n);
    out->response_sd.resize(n);
  }
  void filtered(int first, int end) const {
    const auto at = static_cast<std::size_t>(first);
    response_over_sd(out->filtered.data() + at, out->threshold.data() + at, sigma,
                     out->response_sd.data() + at, static_cast<std::size_t>(end - first));
  }
};

}  // namespace

LibraryOutput call_fixed(const double* counts, std::size_t length, double kernel_width,
                         double sigma) {
  LibraryOutput out;
  if (length == 0) return out;
  // Reserved whole, so that the pointers the search writes through stay
  // those of the vectors as they grow.
  out.filtered.reserve(length);
  out.threshold.reserve(length);
  out.response_sd.reserve(length);
  core::fixed_width_search_in_stretches(counts, out.filtered.data(), out.threshold.data(), sigma,
                                        static_cast<int>(length), kernel_width,
                                        GrowAndRatio{&out, sigma}, Collect{&out});
  return out;
}

LibraryOutput call_calibrated(const double* counts, std::size_t length, const double model[3],
                              double sigma, int block_span) {
  LibraryOutput out{std::vector<double>(length, 0.0),
                    std::vector<double>(length, 0.0),
                    std::vector<double>(length),
                    {},
                    {}};
  if (length == 0) return out;
  core::calibrated_search_to(counts, out.filtered.data(), out.threshold.data(), sigma,
                             static_cast<int>(length), model, block_span, Collect{&out});
  response_over_sd(out.filtered.data(), out.threshold.data(), sigma, out.response_sd.data(),
                   length);
  return out;
}

}  // namespace morvelt::analysis
