#include "analysis/search_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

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

int Pass::segment_of(int i) const {
  if (segments == nullptr) return -1;
  const std::vector<Segment>& runs = *segments;
  // The first segment ending after i holds it, or claims it as the channel
  // just before it; the one before claims it first as the channel just past
  // it (run_pass hands such channels to the first segment that asks).
  const auto next = std::upper_bound(runs.begin(), runs.end(), i,
                                     [](int c, const Segment& seg) { return c < seg.end; });
  if (next != runs.end() && next->first <= i) return static_cast<int>(next - runs.begin());
  if (next != runs.begin() && std::prev(next)->end == i) {
    return static_cast<int>(next - runs.begin()) - 1;
  }
  if (next != runs.end() && next->first - 1 == i) {
    return static_cast<int>(next - runs.begin());
  }
  return -1;
}

const PassKernel* Pass::kernel_at(int i) const {
  const int s = segment_of(i);
  return s < 0 ? nullptr : &kernel(static_cast<std::size_t>(s));
}

const PassKernel& Pass::kernel(std::size_t s) const {
  const double w = rule.width((*segments)[s].fwhm);
  auto found = kernels.find(w);
  if (found == kernels.end()) found = kernels.emplace(w, KeptKernel{pass_kernel(w)}).first;
  found->second.used = true;
  return found->second.kernel;
}

void Pass::forget_kernels(std::size_t most) const {
  if (kernels.size() <= most) return;
  for (auto k = kernels.begin(); k != kernels.end();) {
    if (!k->second.used) {
      k = kernels.erase(k);
    } else {
      k->second.used = false;
      ++k;
    }
  }
}

double Pass::fwhm_at(int i) const {
  const int s = segment_of(i);
  return s < 0 ? nan : (*segments)[static_cast<std::size_t>(s)].fwhm;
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

void PassWindow::move_to(const Extended& e, int to_first, int end) {
  double sum = 0.0;
  if (to_first != -e.margin) sum = sums[static_cast<std::size_t>(to_first - first)];
  first = to_first;
  const auto size = static_cast<std::size_t>(end - to_first);
  counts.resize(size);
  e.copy(to_first, end, counts.data());
  sums.resize(size + 1);
  sums[0] = sum;
  for (std::size_t k = 0; k < size; ++k) {
    sum += counts[k];
    sums[k + 1] = sum;
  }
}

void prepare_pass(const std::vector<Segment>& segments, KernelRule rule, double sigma, int length,
                  Pass& pass) {
  pass.length = length;
  pass.sigma = sigma;
  pass.segments = &segments;
  pass.rule = rule;
  for (auto& k : pass.kernels) k.second.used = false;
  pass.forget_kernels(kept_kernels);
}

void fill_pass(const PassWindow& window, int first, int end, Pass& pass) {
  const std::vector<Segment>& segments = *pass.segments;
  // The pass's arrays run alongside the window, so that the filter writes
  // each segment's channels in place, and only those: what the library
  // would compute for the segment within the spectrum's continuation,
  // without the reach-back it would filter and throw away.
  pass.origin = -window.first;
  const std::size_t size = window.counts.size();
  pass.segment.assign(size, -1);
  pass.filtered.resize(size);
  pass.threshold.resize(size);
  pass.corrected.resize(size);
  // The segments that hold or claim a channel of first ... end - 1.
  const auto from = static_cast<std::size_t>(
      std::lower_bound(segments.begin(), segments.end(), first,
                       [](const Segment& seg, int c) { return seg.end < c; }) -
      segments.begin());
  std::size_t to = from;
  while (to < segments.size() && segments[to].first <= end) ++to;
  for (std::size_t s = from; s < to; ++s) {
    const Segment& seg = segments[s];
    const int lo = std::max(seg.first, first);
    const int hi = std::min(seg.end, end);
    if (lo < hi) {
      std::fill(pass.segment.begin() + static_cast<std::ptrdiff_t>(pass.at(lo)),
                pass.segment.begin() + static_cast<std::ptrdiff_t>(pass.at(hi)),
                static_cast<int>(s));
    }
  }
  const double* counts = window.counts.data();
  const int extent = static_cast<int>(size);
  auto filter = [&](const PassKernel& k, int lo, int hi) {
    core::filter_range(counts, extent, k.taps.data(), k.half, static_cast<int>(pass.at(lo)),
                       static_cast<int>(pass.at(hi)), pass.sigma, pass.filtered.data(),
                       pass.threshold.data());
  };
  for (std::size_t s = from; s < to; ++s) {
    const Segment& seg = segments[s];
    const PassKernel& k = pass.kernel(s);
    const int lo = std::max(seg.first, first);
    const int hi = std::min(seg.end, end);
    if (lo < hi) filter(k, lo, hi);
    // Channel -1, channel length, and the channels next to an unsearched run
    // belong to no segment: the neighbouring one fills them for the minima test.
    for (int h : {seg.first - 1, seg.end}) {
      if (h < first || h >= end || pass.segment[pass.at(h)] >= 0) continue;
      filter(k, h, h + 1);
      pass.segment[pass.at(h)] = static_cast<int>(s);
    }
  }
  // The continuum under each channel is the mean count over the kernel's
  // reach (channels i - half - 1 ... i + half + 1); the window keeps that
  // reach inside it. Unsearched channels are NaN.
  auto sum_before = [&](int c) { return window.sums[static_cast<std::size_t>(c - window.first)]; };
  for (int i = first; i < end;) {
    const int s = pass.segment[pass.at(i)];
    // A run of segment s holds all of the segment's own channels here, so
    // only the one neighbour it may have taken over is looked up.
    int stop =
        s >= 0 ? std::max(i + 1, std::min(end, segments[static_cast<std::size_t>(s)].end)) : i + 1;
    while (stop < end && pass.segment[pass.at(stop)] == s) ++stop;
    if (s >= 0) {
      const PassKernel& k = pass.kernel(static_cast<std::size_t>(s));
      const int reach = k.half + 1;
      const double scale = k.tap_sum / static_cast<double>(2 * reach + 1);
      for (int h = i; h < stop; ++h) {
        pass.corrected[pass.at(h)] =
            pass.filtered[pass.at(h)] - scale * (sum_before(h + reach + 1) - sum_before(h - reach));
      }
    } else {
      for (int h = i; h < stop; ++h) {
        pass.filtered[pass.at(h)] = nan;
        pass.threshold[pass.at(h)] = nan;
        pass.corrected[pass.at(h)] = nan;
      }
    }
    i = stop;
  }
}

void run_pass(const Extended& spectrum, const std::vector<Segment>& segments, KernelRule rule,
              double sigma, Pass& pass) {
  prepare_pass(segments, rule, sigma, spectrum.length, pass);
  PassWindow whole;
  whole.move_to(spectrum, -spectrum.margin, spectrum.length + spectrum.margin);
  fill_pass(whole, -1, spectrum.length + 1, pass);
}

std::vector<Minimum> significant_minima(const Pass& pass, double prominence) {
  MinimaScan scan;
  scan_minima(pass, 0, pass.length, prominence, scan);
  return std::move(scan.minima);
}

void scan_minima(const Pass& pass, int first, int end, double prominence, MinimaScan& scan) {
  if (first >= end) return;
  std::vector<Minimum>& minima = scan.minima;
  // r[k] and t[k] are channel first + k's; r[-1] and r[end - first] exist.
  const double* r = pass.corrected.data() + pass.at(first);
  const double* t = pass.threshold.data() + pass.at(first);
  const int n = end - first;
  // The highest response from just after the last minimum up to k.
  auto highest_since_last = [&](int k) {
    const int last = minima.back().channel - first;
    if (last >= 0) return highest_between(r, last + 1, k);
    const double here = highest_between(r, 0, k);
    return scan.top < here ? here : scan.top;
  };
  for (int block = 0; block < n; block += 64) {
    // The corrected response below the library's threshold is a
    // significance below -sigma (the threshold is -sigma standard deviations).
    std::uint64_t mask = minima_mask(r, t, block, std::min(64, n - block));
    while (mask != 0) {
      const int k = block + __builtin_ctzll(mask);
      mask &= mask - 1;
      const int i = first + k;
      const double a = r[k - 1];
      const double b = r[k];
      const double d = r[k + 1];
      const double numerator = d - a;
      const double denominator = ((b + b) - a) - d;
      const double position =
          denominator != 0.0 ? numerator / denominator * 0.5 + static_cast<double>(i) : i;
      const Minimum m{i, position, pass.significance(i)};
      const double sd = pass.sd_at(i);
      if (!minima.empty()) {
        // The highest response between the two minima.
        const double top = highest_since_last(k);
        const double shallower = std::max(scan.last_r, b);
        const double noise = std::max(scan.last_sd, sd);
        if (!(top - shallower >= prominence * noise)) {
          if (b < scan.last_r) {
            minima.back() = m;
            scan.last_r = b;
            scan.last_sd = sd;
          }
          continue;
        }
      }
      minima.push_back(m);
      scan.last_r = b;
      scan.last_sd = sd;
    }
  }
  if (!minima.empty()) scan.top = highest_since_last(n);
}

std::vector<Minimum> minima_in_stretches(const Extended& spectrum,
                                         const std::vector<Segment>& segments, KernelRule rule,
                                         double sigma, double prominence, int stretch,
                                         PassWindow& window, Pass& pass) {
  prepare_pass(segments, rule, sigma, spectrum.length, pass);
  MinimaScan scan;
  const int n = spectrum.length;
  const int m = spectrum.margin;
  for (int a = 0; a < n; a += std::min(stretch, n - a)) {
    const int b = a + std::min(stretch, n - a);
    window.move_to(spectrum, std::max(-m, a - 1 - m), std::min(n + m, b + 1 + m));
    fill_pass(window, a - 1, b + 1, pass);
    scan_minima(pass, a, b, prominence, scan);
    pass.forget_kernels(kept_kernels);
  }
  return std::move(scan.minima);
}

}  // namespace morvelt::analysis
