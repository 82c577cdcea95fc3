#include "analysis/search_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "analysis/library_core.h"
#include "analysis/minima_scan.h"

namespace morvelt::analysis {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

int kernel_half_width(double kernel_width) { return core::kernel_half_width(kernel_width); }

PassKernel pass_kernel(double kernel_width) {
  PassKernel k{kernel_width, 0, {}, 0.0};
  // Built on the stack, as the library does, and only its taps kept: a
  // search whose width changes builds one kernel per 128 channels and pass.
  double table[core::kernel_capacity];
  k.half = core::build_kernel(kernel_width, table);
  if (k.half == core::no_kernel) {
    // As the library answers such a width: NaN.
    k.half = 0;
    k.taps.assign(1, nan);
    k.tap_sum = nan;
    return k;
  }
  k.taps.assign(table, table + 2 * static_cast<std::ptrdiff_t>(k.half) + 1);
  for (double a : k.taps) k.tap_sum += a;
  return k;
}

const PassKernel* Pass::kernel_at(int i) const {
  const int s = segment[at(i)];
  return s < 0 ? nullptr : &kernels[static_cast<std::size_t>(s)];
}

double Pass::fwhm_at(int i) const {
  const int s = segment[at(i)];
  return s < 0 ? nan : segments[static_cast<std::size_t>(s)].fwhm;
}

void significance_into(const Pass& pass, double* out) {
  const double* r = pass.corrected.data() + pass.origin;
  const double* t = pass.threshold.data() + pass.origin;
  const int n = pass.length;
  int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Two channels per division, each lane the division of significance(i).
  const __m128d minus_sigma = _mm_set1_pd(-pass.sigma);
  const __m128d zero = _mm_setzero_pd();
  const __m128d not_a_number = _mm_set1_pd(nan);
  for (; i + 2 <= n; i += 2) {
    const __m128d sd = _mm_div_pd(_mm_loadu_pd(t + i), minus_sigma);
    const __m128d v = _mm_loadu_pd(r + i);
    const __m128d ratio = _mm_div_pd(v, sd);
    // sd > 0: the ratio; else 0 where the response is 0, NaN elsewhere.
    const __m128d positive = _mm_cmpgt_pd(sd, zero);
    const __m128d otherwise = _mm_andnot_pd(_mm_cmpeq_pd(v, zero), not_a_number);
    _mm_storeu_pd(out + i,
                  _mm_or_pd(_mm_and_pd(positive, ratio), _mm_andnot_pd(positive, otherwise)));
  }
#endif
  for (; i < n; ++i) out[i] = pass.significance(i);
}

void run_pass(const Extended& spectrum, const std::vector<Segment>& segments, KernelRule rule,
              double sigma, Pass& pass) {
  const int n = spectrum.length;
  pass.length = n;
  pass.sigma = sigma;
  pass.segments = segments;

  std::vector<PassKernel> earlier;
  earlier.swap(pass.kernels);
  for (const Segment& seg : segments) {
    const double w = rule.width(seg.fwhm);
    const PassKernel* known = nullptr;
    if (!pass.kernels.empty() && pass.kernels.back().width == w) known = &pass.kernels.back();
    for (const PassKernel& k : earlier) {
      if (known == nullptr && k.width == w) known = &k;
    }
    pass.kernels.push_back(known != nullptr ? *known : pass_kernel(w));
  }
  // The pass's arrays run alongside the extended spectrum, so that the
  // filter writes each segment's channels in place, and only those: what
  // the library would compute for the segment within the spectrum's
  // continuation, without the reach-back it would filter and throw away.
  pass.origin = spectrum.margin;
  const std::size_t size = spectrum.counts.size();
  pass.segment.assign(size, -1);
  pass.filtered.resize(size);
  pass.threshold.resize(size);
  pass.corrected.resize(size);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& seg = segments[s];
    std::fill(pass.segment.begin() + static_cast<std::ptrdiff_t>(pass.at(seg.first)),
              pass.segment.begin() + static_cast<std::ptrdiff_t>(pass.at(seg.end)),
              static_cast<int>(s));
  }
  const double* counts = spectrum.counts.data();
  const int extended = static_cast<int>(size);
  auto filter = [&](const PassKernel& k, int first, int end) {
    core::filter_range(counts, extended, k.taps.data(), k.half, static_cast<int>(pass.at(first)),
                       static_cast<int>(pass.at(end)), sigma, pass.filtered.data(),
                       pass.threshold.data());
  };
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& seg = segments[s];
    const PassKernel& k = pass.kernels[s];
    filter(k, seg.first, seg.end);
    // Channel -1, channel length, and the channels next to an unsearched run
    // belong to no segment: the neighbouring one fills them for the minima test.
    for (int h : {seg.first - 1, seg.end}) {
      if (pass.segment[pass.at(h)] >= 0) continue;
      filter(k, h, h + 1);
      pass.segment[pass.at(h)] = static_cast<int>(s);
    }
  }
  // The continuum under each channel is the mean count over the kernel's
  // reach (channels i - half - 1 ... i + half + 1); the margin keeps that
  // reach inside the extended spectrum. Unsearched channels are NaN.
  const double* sums = spectrum.sums.data() + spectrum.margin;
  const double* f = pass.filtered.data() + pass.origin;
  double* out = pass.corrected.data() + pass.origin;
  for (int i = -1; i <= n;) {
    const int s = pass.segment[pass.at(i)];
    // A run of segment s holds all of the segment's own channels, so only
    // the one neighbour it may have taken over is looked up.
    int end = s >= 0 ? std::max(i + 1, segments[static_cast<std::size_t>(s)].end) : i + 1;
    while (end <= n && pass.segment[pass.at(end)] == s) ++end;
    if (s >= 0) {
      const PassKernel& k = pass.kernels[static_cast<std::size_t>(s)];
      const int reach = k.half + 1;
      const double scale = k.tap_sum / static_cast<double>(2 * reach + 1);
      for (int h = i; h < end; ++h) {
        out[h] = f[h] - scale * (sums[h + reach + 1] - sums[h - reach]);
      }
    } else {
      for (int h = i; h < end; ++h) {
        pass.filtered[pass.at(h)] = nan;
        pass.threshold[pass.at(h)] = nan;
        out[h] = nan;
      }
    }
    i = end;
  }
}

std::vector<Minimum> significant_minima(const Pass& pass, double prominence) {
  std::vector<Minimum> minima;
  // r[i] and t[i] are channel i's; r[-1] and r[length] exist.
  const double* r = pass.corrected.data() + pass.origin;
  const double* t = pass.threshold.data() + pass.origin;
  const int n = pass.length;
  for (int block = 0; block < n; block += 64) {
    // The corrected response below the library's threshold is a
    // significance below -sigma (the threshold is -sigma standard deviations).
    std::uint64_t mask = minima_mask(r, t, block, std::min(64, n - block));
    while (mask != 0) {
      const int i = block + __builtin_ctzll(mask);
      mask &= mask - 1;
      const double a = r[i - 1];
      const double b = r[i];
      const double d = r[i + 1];
      const double numerator = d - a;
      const double denominator = ((b + b) - a) - d;
      const double position =
          denominator != 0.0 ? numerator / denominator * 0.5 + static_cast<double>(i) : i;
      const Minimum m{i, position, pass.significance(i)};
      if (!minima.empty()) {
        // The highest response between the two minima.
        Minimum& last = minima.back();
        const double top = highest_between(r, last.channel + 1, i);
        const double last_b = r[last.channel];
        const double shallower = std::max(last_b, b);
        const double noise = std::max(pass.sd_at(last.channel), pass.sd_at(i));
        if (!(top - shallower >= prominence * noise)) {
          if (b < last_b) last = m;
          continue;
        }
      }
      minima.push_back(m);
    }
  }
  return minima;
}

}  // namespace morvelt::analysis
