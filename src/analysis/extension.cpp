#include "analysis/extension.h"

#include <algorithm>

namespace morvelt::analysis {

namespace {

// Least-squares line through (k, y[k]), k = 0 ... n-1, read with `step` so
// that the right end is fitted from its last channel backwards.
void fit_line(const double* y, int n, int step, double& intercept, double& slope) {
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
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
  e.margin = margin;
  e.length = length;
  e.counts.assign(static_cast<std::size_t>(length) + 2 * static_cast<std::size_t>(margin), 0.0);
  if (length == 0) return e;
  std::copy(counts, counts + length, e.counts.begin() + margin);
  double a = 0.0, b = 0.0;
  fit_line(counts, std::max(1, std::min(fit_left, length)), 1, a, b);
  for (int k = 1; k <= margin; ++k) {
    e.counts[static_cast<std::size_t>(margin - k)] = std::max(0.0, a - b * k);
  }
  fit_line(counts + (length - 1), std::max(1, std::min(fit_right, length)), -1, a, b);
  for (int k = 1; k <= margin; ++k) {
    e.counts[static_cast<std::size_t>(margin + length - 1 + k)] = std::max(0.0, a - b * k);
  }
  return e;
}

}  // namespace morvelt::analysis
