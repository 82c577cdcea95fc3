#include "analysis/extension.h"

#include <algorithm>

namespace morvelt::analysis {

namespace {

// Least-squares line through (k, y[k]), k = 0 ... n-1, read with `step` so
// that the right end is fitted from its last channel backwards.
void fit_line(const double* y, int n, int step, double& intercept, double& slope) {
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double sxy = 0.0;
  for (int k = 0; k < n; ++k) {
    const double x = k;
    const double v = y[static_cast<std::ptrdiff_t>(k) * step];
    sx += x;
    sy += v;
    sxx += x * x;
    sxy += x * v;
  }
  const double count = n;
  const double det = count * sxx - sx * sx;
  slope = det > 0.0 ? (count * sxy - sx * sy) / det : 0.0;
  intercept = (sy - slope * sx) / count;
}

}  // namespace

Extended extend(const double* counts, int length, int margin, int fit_left, int fit_right) {
  Extended e;
  extend(counts, length, margin, fit_left, fit_right, e);
  return e;
}

void extend(const double* counts, int length, int margin, int fit_left, int fit_right,
            Extended& e) {
  e.margin = margin;
  e.length = length;
  // Every element is written below: no fill first.
  e.counts.resize(static_cast<std::size_t>(length) + 2 * static_cast<std::size_t>(margin));
  if (length == 0) {
    e.counts.assign(e.counts.size(), 0.0);
    e.sums.assign(e.counts.size() + 1, 0.0);
    return;
  }
  std::copy(counts, counts + length, e.counts.begin() + margin);
  double a = 0.0;
  double b = 0.0;
  fit_line(counts, std::max(1, std::min(fit_left, length)), 1, a, b);
  for (int k = 1; k <= margin; ++k) {
    e.counts[static_cast<std::size_t>(margin - k)] = std::max(0.0, a - b * k);
  }
  fit_line(counts + (length - 1), std::max(1, std::min(fit_right, length)), -1, a, b);
  for (int k = 1; k <= margin; ++k) {
    e.counts[static_cast<std::size_t>(margin) + static_cast<std::size_t>(length - 1) +
             static_cast<std::size_t>(k)] = std::max(0.0, a - b * k);
  }
  e.sums.resize(e.counts.size() + 1);
  double sum = 0.0;
  e.sums[0] = sum;
  for (std::size_t k = 0; k < e.counts.size(); ++k) {
    sum += e.counts[k];
    e.sums[k + 1] = sum;
  }
}

double Extended::mean(int centre, int half) const {
  const int lo = std::max(-margin, centre - half) + margin;
  const int hi = std::min(length + margin - 1, centre + half) + margin + 1;
  if (hi <= lo) return 0.0;
  return (sums[static_cast<std::size_t>(hi)] - sums[static_cast<std::size_t>(lo)]) /
         static_cast<double>(hi - lo);
}

}  // namespace morvelt::analysis
