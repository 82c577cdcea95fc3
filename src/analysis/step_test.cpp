#include "analysis/step_test.h"

#include <algorithm>
#include <cmath>

namespace morvelt::analysis {

namespace {

constexpr double difference_z = 3.0;  // sides differ by this many standard deviations
constexpr double excess_z = 2.0;      // a peak stands this far above the higher side

struct Level {
  double value;
  double variance;
};

// Mean count of channels [first, last] and its variance under counting
// statistics, clipped to the extended range.
Level window(const Extended& e, int first, int last) {
  first = std::max(first, -e.margin);
  last = std::min(last, e.length + e.margin - 1);
  if (last < first) return {0.0, -1.0};
  double sum = 0.0;
  for (int k = first; k <= last; ++k) sum += e.at(k);
  const double n = last - first + 1;
  return {sum / n, std::max(sum, 1.0) / (n * n)};
}

// The continuum on one side (direction -1 or +1), extended to the candidate.
bool side_level(const Extended& e, double position, double fwhm, int direction,
                const std::vector<double>& others, Level& level) {
  const double inner = 1.5 * fwhm, middle = 3.0 * fwhm, outer = 4.5 * fwhm;
  for (double o : others) {
    const double d = (o - position) * direction;
    if (d > 0.5 * fwhm && d < outer + fwhm) return false;
  }
  auto channel = [&](double distance) {
    return static_cast<int>(std::lround(position + direction * distance));
  };
  const int a0 = channel(inner), a1 = channel(middle), b1 = channel(outer);
  const Level near = direction > 0 ? window(e, a0, a1 - 1) : window(e, a1 + 1, a0);
  const Level far = direction > 0 ? window(e, a1, b1) : window(e, b1, a1);
  if (near.variance < 0.0 || far.variance < 0.0) return false;
  // Window centres at 2.25 and 3.75 FWHM: the line's value at the candidate.
  level.value = 2.5 * near.value - 1.5 * far.value;
  level.variance = 6.25 * near.variance + 2.25 * far.variance;
  return true;
}

}  // namespace

bool looks_like_step(const Extended& e, double position, double fwhm,
                     const std::vector<double>& others) {
  if (!std::isfinite(position)) return false;
  Level left{}, right{};
  if (!side_level(e, position, fwhm, -1, others, left)) return false;
  if (!side_level(e, position, fwhm, +1, others, right)) return false;
  const double half = std::max(0.5, 0.5 * fwhm);
  const Level centre = window(e, static_cast<int>(std::lround(position - half)),
                              static_cast<int>(std::lround(position + half)));
  if (centre.variance < 0.0) return false;
  const double difference = left.value - right.value;
  if (!(difference * difference > difference_z * difference_z * (left.variance + right.variance))) {
    return false;
  }
  const Level& higher = left.value > right.value ? left : right;
  const double excess = centre.value - higher.value;
  return excess < excess_z * std::sqrt(centre.variance + higher.variance);
}

}  // namespace morvelt::analysis
