#include "analysis/search_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "analysis/library_calls.h"

namespace morvelt::analysis {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double pass_kernel_width(double peak_fwhm, double factor) {
  return std::max(min_kernel_width, factor * peak_fwhm);
}

int kernel_half_width(double kernel_width) {
  const double span = 3.0 * kernel_width;
  return span >= 499.0 ? 499 : static_cast<int>(span);
}

double Pass::significance(int i) const {
  const double s = sd_at(i);
  const double v = r(i);
  if (s > 0.0) return v / s;
  return v == 0.0 ? 0.0 : nan;
}

Pass run_pass(const Extended& spectrum, const std::vector<Segment>& segments, double factor,
              double sigma) {
  const int n = spectrum.length;
  const auto size = static_cast<std::size_t>(n) + 2;
  Pass pass;
  pass.length = n;
  pass.sigma = sigma;
  pass.filtered.assign(size, nan);
  pass.threshold.assign(size, nan);
  pass.corrected.assign(size, nan);
  pass.sd.assign(size, nan);
  pass.kernel.assign(size, nan);
  pass.fwhm.assign(size, nan);
  std::vector<bool> owned(size, false);
  std::map<double, double> tap_sums;

  // Running sums of the extended counts give each channel's local continuum.
  std::vector<double> prefix(spectrum.counts.size() + 1, 0.0);
  for (std::size_t k = 0; k < spectrum.counts.size(); ++k) {
    prefix[k + 1] = prefix[k] + spectrum.counts[k];
  }
  auto local_mean = [&](int centre, int half) {
    const auto lo =
        static_cast<std::size_t>(std::max(-spectrum.margin, centre - half) + spectrum.margin);
    const auto hi = static_cast<std::size_t>(std::min(n + spectrum.margin - 1, centre + half) +
                                             spectrum.margin + 1);
    return (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
  };

  // Boundary channels (-1 and length, or next to an unsearched run) take the
  // neighbouring segment's values, but only where no segment owns them.
  for (int boundary = 0; boundary < 2; ++boundary) {
    for (const Segment& seg : segments) {
      const double w = pass_kernel_width(seg.fwhm, factor);
      const int u = kernel_half_width(w);
      auto found = tap_sums.find(w);
      if (found == tap_sums.end()) found = tap_sums.emplace(w, tap_sum(w)).first;
      const double taps = found->second;
      // Channels seg.first - 1 ... seg.end are filtered with the whole kernel.
      const int first = seg.first - u - 1;
      const auto sub_length = static_cast<std::size_t>(seg.end - seg.first + 2 * u + 2);
      const LibraryOutput out = call_fixed(spectrum.data_at(first), sub_length, w, sigma);
      auto keep = [&](int h) {
        const auto at = static_cast<std::size_t>(h + 1);
        const auto k = static_cast<std::size_t>(h - first);
        pass.filtered[at] = out.filtered[k];
        pass.threshold[at] = out.threshold[k];
        pass.sd[at] = out.threshold[k] / -sigma;
        pass.corrected[at] = out.filtered[k] - taps * local_mean(h, u + 1);
        pass.kernel[at] = w;
        pass.fwhm[at] = seg.fwhm;
      };
      if (boundary == 0) {
        for (int h = seg.first; h < seg.end; ++h) {
          keep(h);
          owned[static_cast<std::size_t>(h + 1)] = true;
        }
      } else {
        for (int h : {seg.first - 1, seg.end}) {
          if (!owned[static_cast<std::size_t>(h + 1)]) keep(h);
        }
      }
    }
  }
  return pass;
}

std::vector<Minimum> significant_minima(const Pass& pass, double prominence) {
  std::vector<Minimum> minima;
  const double limit = -pass.sigma;
  for (int i = 0; i < pass.length; ++i) {
    const double b = pass.r(i);
    const double a = pass.r(i - 1);
    const double d = pass.r(i + 1);
    // Strict on the left: a flat bottom counts once, at its first channel.
    if (!(a > b && d >= b)) continue;
    const double z = pass.significance(i);
    if (!(z < limit)) continue;
    const double numerator = d - a;
    const double denominator = ((b + b) - a) - d;
    const double position =
        denominator != 0.0 ? numerator / denominator * 0.5 + static_cast<double>(i) : i;
    Minimum m{i, position, z};
    if (!minima.empty()) {
      // The highest response between the two minima.
      Minimum& last = minima.back();
      double top = -std::numeric_limits<double>::infinity();
      for (int k = last.channel + 1; k < i; ++k) top = std::max(top, pass.r(k));
      const double shallower = std::max(pass.r(last.channel), b);
      const double noise = std::max(pass.sd_at(last.channel), pass.sd_at(i));
      if (!(top - shallower >= prominence * noise)) {
        if (b < pass.r(last.channel)) last = m;
        continue;
      }
    }
    minima.push_back(m);
  }
  return minima;
}

}  // namespace morvelt::analysis
