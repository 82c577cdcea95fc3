#include "analysis/search_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "analysis/library_calls.h"

namespace morvelt::analysis {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

int kernel_half_width(double kernel_width) {
  const double span = 3.0 * kernel_width;
  return span >= 499.0 ? 499 : static_cast<int>(span);
}

PassKernel read_kernel(double kernel_width) {
  PassKernel k{kernel_width, kernel_half_width(kernel_width), {}, 0.0};
  const std::size_t n = 2 * static_cast<std::size_t>(k.half) + 1;
  // The response to one count at the centre is the kernel itself (mirrored,
  // and it is symmetric).
  std::vector<double> impulse(n, 0.0);
  std::vector<double> out(3 * n);
  impulse[static_cast<std::size_t>(k.half)] = 1.0;
  filter_into(impulse.data(), n, kernel_width, 1.0, out.data(), out.data() + n, out.data() + 2 * n);
  k.taps.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  for (double a : k.taps) k.tap_sum += a;
  return k;
}

const PassKernel* Pass::kernel_at(int i) const {
  const int s = segment[static_cast<std::size_t>(i) + 1];
  return s < 0 ? nullptr : &kernels[static_cast<std::size_t>(s)];
}

double Pass::fwhm_at(int i) const {
  const int s = segment[static_cast<std::size_t>(i) + 1];
  return s < 0 ? nan : segments[static_cast<std::size_t>(s)].fwhm;
}

void run_pass(const Extended& spectrum, const std::vector<Segment>& segments, KernelRule rule,
              double sigma, Pass& pass) {
  const int n = spectrum.length;
  const auto size = static_cast<std::size_t>(n) + 2;
  pass.length = n;
  pass.sigma = sigma;
  pass.spectrum = &spectrum;
  pass.segments = segments;
  pass.segment.assign(size, -1);
  pass.filtered.assign(size, nan);
  pass.threshold.assign(size, nan);

  // One scratch for every segment's call: the library writes all of its
  // sub-array, of which only the segment's channels are kept.
  std::size_t longest = 0;
  std::vector<PassKernel> earlier;
  earlier.swap(pass.kernels);
  for (const Segment& seg : segments) {
    const double w = rule.width(seg.fwhm);
    const PassKernel* known = nullptr;
    if (!pass.kernels.empty() && pass.kernels.back().width == w) known = &pass.kernels.back();
    for (const PassKernel& k : earlier) {
      if (known == nullptr && k.width == w) known = &k;
    }
    pass.kernels.push_back(known != nullptr ? *known : read_kernel(w));
    const int u = pass.kernels.back().half;
    longest = std::max(longest, static_cast<std::size_t>(seg.end - seg.first) +
                                    2 * static_cast<std::size_t>(u) + 2);
  }
  pass.scratch.resize(3 * longest);
  double* const sub_filtered = pass.scratch.data();
  double* const sub_threshold = sub_filtered + longest;
  double* const sub_positions = sub_threshold + longest;

  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& seg = segments[s];
    for (int h = seg.first; h < seg.end; ++h)
      pass.segment[static_cast<std::size_t>(h) + 1] = static_cast<int>(s);
  }
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& seg = segments[s];
    const PassKernel& k = pass.kernels[s];
    // Channels seg.first - 1 ... seg.end are filtered with the whole kernel.
    const int first = seg.first - k.half - 1;
    const std::size_t sub_length =
        static_cast<std::size_t>(seg.end - seg.first) + 2 * static_cast<std::size_t>(k.half) + 2;
    filter_into(spectrum.data_at(first), sub_length, k.width, sigma, sub_filtered, sub_threshold,
                sub_positions);
    const auto from = static_cast<std::ptrdiff_t>(seg.first - first);
    std::copy(sub_filtered + from, sub_filtered + from + (seg.end - seg.first),
              pass.filtered.begin() + seg.first + 1);
    std::copy(sub_threshold + from, sub_threshold + from + (seg.end - seg.first),
              pass.threshold.begin() + seg.first + 1);
    // Channel -1, channel length, and the channels next to an unsearched run
    // belong to no segment: the neighbouring one fills them for the minima test.
    for (int h : {seg.first - 1, seg.end}) {
      const std::size_t at = static_cast<std::size_t>(h) + 1;
      if (pass.segment[at] >= 0) continue;
      pass.filtered[at] = sub_filtered[h - first];
      pass.threshold[at] = sub_threshold[h - first];
      pass.segment[at] = static_cast<int>(s);
    }
  }
  // The continuum under each channel is the mean count over the kernel's
  // reach (channels i - half - 1 ... i + half + 1); the margin keeps that
  // reach inside the extended spectrum.
  pass.corrected.assign(size, nan);
  const double* sums = spectrum.sums.data() + spectrum.margin;
  for (int i = -1; i <= n;) {
    const int s = pass.segment[static_cast<std::size_t>(i) + 1];
    int end = i + 1;
    while (end <= n && pass.segment[static_cast<std::size_t>(end) + 1] == s) ++end;
    if (s >= 0) {
      const PassKernel& k = pass.kernels[static_cast<std::size_t>(s)];
      const int reach = k.half + 1;
      const double scale = k.tap_sum / static_cast<double>(2 * reach + 1);
      const double* f = pass.filtered.data() + 1;
      double* out = pass.corrected.data() + 1;
      for (int h = i; h < end; ++h) {
        out[h] = f[h] - scale * (sums[h + reach + 1] - sums[h - reach]);
      }
    }
    i = end;
  }
}

std::vector<Minimum> significant_minima(const Pass& pass, double prominence) {
  std::vector<Minimum> minima;
  // r[i] and t[i] are channel i's; r[-1] and r[length] exist.
  const double* r = pass.corrected.data() + 1;
  const double* t = pass.threshold.data() + 1;
  const int n = pass.length;
  for (int block = 0; block < n; block += 64) {
    // Branch-free over a block: noise makes the minima unpredictable. The
    // corrected response below the library's threshold is a significance
    // below -sigma (the threshold is -sigma standard deviations).
    const int end = std::min(n, block + 64);
    unsigned char hits[64] = {};
    for (int i = block; i < end; ++i) {
      const double b = r[i];
      hits[i - block] =
          static_cast<unsigned char>((r[i - 1] > b) & (r[i + 1] >= b) & (b < t[i]) & (t[i] < 0.0));
    }
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, hits + k, sizeof word);
      if (word == 0) continue;
      for (int j = 0; j < 8; ++j) mask |= static_cast<std::uint64_t>(hits[k + j]) << (k + j);
    }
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
        double top = -std::numeric_limits<double>::infinity();
        for (int k = last.channel + 1; k < i; ++k) top = std::max(top, r[k]);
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
