// The library's exact calls: its own peaks, with what follows from its
// arrays, and nothing of the layer's search.
#include "analysis/exact_calls.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/arguments.h"
#include "analysis/library_calls.h"
#include "analysis/library_core.h"
#include "analysis/search_pass.h"
#include "analysis/stages.h"
#include "analysis/tuning.h"

namespace morvelt::analysis {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Below min_kernel_width the sampled kernel's taps no longer sum to zero,
// so a flat continuum alone drives the response below its threshold. The
// exact calls use such a kernel as asked, but say so.
void warn_of_narrow_kernels(Analysis& a, const SearchOptions& options, std::size_t length) {
  double narrowest = std::numeric_limits<double>::infinity();
  if (options.kernel_width) {
    narrowest = *options.kernel_width;
  } else {
    // The kernels of the blocks that write something, as the library
    // builds them.
    const Resolution& m = *options.library_resolution;
    const double model[3] = {m.k0, m.k1, m.k2};
    const int count = static_cast<int>(length);
    core::BlockPassArgs blocks{};
    blocks.count = count;
    blocks.fwhm_coefficients = model;
    blocks.block_span = options.block_span.value_or(count);
    const int writing = core::detail::blocks_reaching_count(blocks);
    for (int b = 0; b < writing; ++b) {
      const double w =
          core::block_kernel_width(core::modelled_fwhm(model, core::evaluation_channel(b)));
      if (kernel_width_valid(w)) narrowest = std::min(narrowest, w);
    }
  }
  if (!(narrowest < min_kernel_width)) return;
  const PassKernel k = pass_kernel(narrowest);
  char text[200];
  (void)std::snprintf(
      text, sizeof text,
      "kernel width %.4g: its taps sum to %.3g, not zero, so a flat continuum alone "
      "drives the response negative (the layer's own search never uses a kernel below "
      "%.2g channels)",
      narrowest, k.tap_sum, min_kernel_width);
  a.warnings.emplace_back(text);
}

// The exact calls: the library's own peaks, with what follows from its arrays.
}  // namespace

Analysis exact_call(const SpectrumView& s, const SearchOptions& options) {
  Analysis a;
  a.first_channel = s.first_channel;
  a.sigma = options.sigma;
  set_times(a, s);
  LibraryOutput out;
  if (options.kernel_width) {
    a.width = {WidthSource::kernel_width, {*options.kernel_width, 0.0, 0.0}, 0};
    out = call_fixed(s.counts, s.length, *options.kernel_width, options.sigma);
  } else {
    const Resolution& m = *options.library_resolution;
    a.width = {WidthSource::library_resolution, m, 0};
    const int count = static_cast<int>(s.length);
    const int span = options.block_span.value_or(count);
    const double model[3] = {m.k0, m.k1, m.k2};
    out = call_calibrated(s.counts, s.length, model, options.sigma, span);
    const long long covered =
        static_cast<long long>(core::block_channels) * core::block_count(span) - 1;
    if (covered < count) {
      // The last channel's number fits an int (check_first_channel); the sum
      // before the - 1 need not.
      a.unsearched.push_back(
          {s.first_channel + static_cast<int>(covered), s.first_channel + (count - 1)});
    }
  }
  a.response_sd = std::move(out.response_sd);
  warn_of_narrow_kernels(a, options, s.length);
  a.peaks.reserve(out.channels.size());
  for (std::size_t n = 0; n < out.channels.size(); ++n) {
    const int ch = out.channels[n];
    const double position = out.positions[n] + s.first_channel;
    const auto i = static_cast<std::size_t>(ch);
    const double peak_fwhm = options.kernel_width
                                 ? *options.kernel_width
                                 : options.library_resolution->fwhm(static_cast<double>(ch));
    a.peaks.push_back(make_peak(s, ch + s.first_channel, position, a.response_sd[i], peak_fwhm,
                                not_a_number, not_a_number, Flag::none));
  }
  a.filtered = std::move(out.filtered);
  a.threshold = std::move(out.threshold);
  return a;
}

}  // namespace morvelt::analysis
