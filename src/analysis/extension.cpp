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
  e.spectrum = counts;
  e.margin = margin;
  e.length = length;
  e.left.resize(static_cast<std::size_t>(margin));
  e.right.resize(static_cast<std::size_t>(margin));
  if (length == 0) {
    std::fill(e.left.begin(), e.left.end(), 0.0);
    std::fill(e.right.begin(), e.right.end(), 0.0);
    return;
  }
  double a = 0.0;
  double b = 0.0;
  fit_line(counts, std::max(1, std::min(fit_left, length)), 1, a, b);
  for (int k = 1; k <= margin; ++k)
    e.left[static_cast<std::size_t>(k - 1)] = std::max(0.0, a - b * k);
  fit_line(counts + (length - 1), std::max(1, std::min(fit_right, length)), -1, a, b);
  for (int k = 1; k <= margin; ++k) {
    e.right[static_cast<std::size_t>(k - 1)] = std::max(0.0, a - b * k);
  }
}

void Extended::copy(int first, int end, double* out) const {
  int i = first;
  for (; i < std::min(end, 0); ++i) *out++ = left[static_cast<std::size_t>(-1 - i)];
  const int inside = std::min(end, length);
  if (i < inside) {
    out = std::copy(spectrum + i, spectrum + inside, out);
    i = inside;
  }
  for (; i < end; ++i) *out++ = right[static_cast<std::size_t>(i - length)];
}

}  // namespace morvelt::analysis
