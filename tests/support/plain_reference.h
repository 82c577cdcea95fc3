// Both exported functions stated plainly from the header's contract: one
// channel, one block, one comparison at a time, sharing no code with the
// library. The tests and the fuzzer prove the library against it, bit for bit.
#ifndef MORVELT_TESTS_PLAIN_REFERENCE_H
#define MORVELT_TESTS_PLAIN_REFERENCE_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// The fuzzer marks these functions to keep coverage hooks out of them.
#ifndef MORVELT_REFERENCE
#define MORVELT_REFERENCE
#endif

namespace morvelt_reference {

constexpr int max_half_width = 499;

// What a call leaves in the caller's arrays. The caller sizes and fills them
// (all four hold count elements) before the reference writes its results.
struct Outputs {
  std::vector<double> filtered, threshold, positions;
  std::vector<int> heights;
  int returned = 0;
};

// Returns U and fills table[0 ... 2U], or -1 when the width builds no kernel.
MORVELT_REFERENCE inline int kernel(double w, std::vector<double>& table) {
  if (!(w > 0.0) || !(w < std::numeric_limits<double>::infinity())) return -1;
  const double c = 5.546 / w / w;
  if (!(c < std::numeric_limits<double>::infinity())) return -1;
  const double reach = 3.0 * w;
  const int u = reach < 499.0 ? static_cast<int>(reach) : max_half_width;
  table.assign(2 * static_cast<std::size_t>(u) + 1, 0.0);
  for (int j = -u; j <= u; ++j) {
    const double jd = static_cast<double>(j);
    const double t = (jd * c) * jd;
    const double gauss = std::exp(t * -0.5);
    const double curvature = (t - 1.0) * c;
    const int tap = u + j;
    table[static_cast<std::size_t>(tap)] = gauss * curvature;
  }
  return u;
}

// Channels [first, end) with kernel `table` of half-width u (-1: no kernel).
MORVELT_REFERENCE inline void filter(const std::vector<double>& spectrum,
                                     const std::vector<double>& table, int u, int first, int end,
                                     double sigma_factor, Outputs& out) {
  const int count = static_cast<int>(spectrum.size());
  for (int h = first; h < end; ++h) {
    const auto hi = static_cast<std::size_t>(h);
    if (u < 0) {
      out.filtered[hi] = std::numeric_limits<double>::quiet_NaN();
      out.threshold[hi] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    double sum = 0.0;
    double var = 0.0;
    for (int j = -u; j <= u; ++j) {
      const int k = h + j;
      if (k < 0 || k >= count) continue;
      const double y = spectrum[static_cast<std::size_t>(k)];
      if (y == 0.0) continue;
      const int tap = u + j;
      const double a = table[static_cast<std::size_t>(tap)];
      const double term = a * y;
      const double var_term = (a * a) * y;
      sum = sum + term;
      var = var + var_term;
    }
    out.filtered[hi] = sum;
    out.threshold[hi] = -(std::sqrt(var) * sigma_factor);
  }
}

struct Peak {
  int channel;
  double position;
};

MORVELT_REFERENCE inline std::vector<Peak> minima(const Outputs& out) {
  std::vector<Peak> peaks;
  const std::size_t count = out.filtered.size();
  for (std::size_t i = 1; i + 1 < count; ++i) {
    const double a = out.filtered[i - 1];
    const double b = out.filtered[i];
    const double d = out.filtered[i + 1];
    if (a >= b && d >= b && out.threshold[i] > b) {
      const double numerator = d - a;
      const double denominator = ((b + b) - a) - d;
      peaks.push_back(
          {static_cast<int>(i), (numerator / denominator) * 0.5 + static_cast<double>(i)});
    }
  }
  return peaks;
}

MORVELT_REFERENCE inline int height(double value) {
  const double t = std::trunc(value);
  if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<int>(t);
  return INT_MIN;
}

MORVELT_REFERENCE inline void dll(const std::vector<double>& spectrum, double sigma_factor,
                                  double fwhm, Outputs& out) {
  std::vector<double> table;
  const int u = kernel(fwhm, table);
  filter(spectrum, table, u, 0, static_cast<int>(spectrum.size()), sigma_factor, out);
  std::size_t n = 0;
  for (const Peak& p : minima(out)) out.positions[n++] = p.position;
  out.returned = 0;
}

MORVELT_REFERENCE inline void fwhm(const std::vector<double>& spectrum, double sigma_factor,
                                   const double coefficients[3], int block_span, Outputs& out) {
  const int count = static_cast<int>(spectrum.size());
  const long long blocks = block_span >= 128 ? block_span / 128 : 1;
  std::vector<double> table;
  // A block starting 499 or more channels past the end cannot reach back into
  // the spectrum, so later blocks change nothing.
  for (long long b = 0; b < blocks && 128 * b - max_half_width < count; ++b) {
    const long long start = 128 * b;
    const double x = b == 0 ? 0.0 : static_cast<double>(start - 1);
    const double width = (std::sqrt(x) * coefficients[1] + coefficients[0]) + coefficients[2] * x;
    const double w = width / 2.355 * 1.5;
    const int u = kernel(w, table);
    // Reach back U channels, not below channel 0; a block without a kernel
    // covers its own channels only.
    long long first = start;
    if (u > 0) first = start - u > 0 ? start - u : 0;
    const long long end = start + 127 < count ? start + 127 : count;
    if (first < end) {
      filter(spectrum, table, u, static_cast<int>(first), static_cast<int>(end), sigma_factor, out);
    }
  }
  std::size_t n = 0;
  for (const Peak& p : minima(out)) {
    out.positions[n] = p.position;
    out.heights[n] = height(spectrum[static_cast<std::size_t>(p.channel)]);
    ++n;
  }
  out.returned = static_cast<int>(n);
}

}  // namespace morvelt_reference

#endif  // MORVELT_TESTS_PLAIN_REFERENCE_H
