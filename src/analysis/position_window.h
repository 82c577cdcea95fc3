// The candidates near a position, for the per-candidate loops that look at
// their neighbours: a window over the candidates sorted by position once,
// instead of every candidate for every candidate. The window is a superset
// of those within the radius, in the list's own order, so a loop that tests
// each one itself, in that order, decides exactly as it would over the
// whole list.
#ifndef MORVELT_ANALYSIS_POSITION_WINDOW_H
#define MORVELT_ANALYSIS_POSITION_WINDOW_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace morvelt::analysis {

class PositionWindow {
 public:
  // position(i) for i in [0, count).
  template <class Position>
  PositionWindow(std::size_t count, Position position) : count_(count) {
    sorted_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double p = position(i);
      // A NaN position is near nothing: |p - x| < r fails for it.
      if (!std::isnan(p)) sorted_.emplace_back(p, i);
    }
    std::sort(sorted_.begin(), sorted_.end());
  }

  // Into `out`, ascending: every index whose position may lie within
  // `radius` of `centre`. Everything when the window is not finite.
  void within(double centre, double radius, std::vector<std::size_t>& out) const {
    out.clear();
    if (!(std::isfinite(centre) && std::isfinite(radius))) {
      for (std::size_t i = 0; i < count_; ++i) out.push_back(i);
      return;
    }
    // A channel of room each side for the rounding of the distances the
    // callers compute.
    const double reach = std::fabs(radius) + 1.0;
    const std::pair<double, std::size_t> key(centre - reach, 0);
    // The stages ask in ascending position: the answer then starts a step
    // or two after the last one's, so look there first; else search.
    auto first = sorted_.begin();
    if (cursor_ > 0 && sorted_[cursor_ - 1] < key) first += static_cast<std::ptrdiff_t>(cursor_);
    for (int step = 0; step < 8 && first != sorted_.end() && *first < key; ++step) ++first;
    if (first != sorted_.end() && *first < key) first = std::lower_bound(first, sorted_.end(), key);
    cursor_ = static_cast<std::size_t>(first - sorted_.begin());
    for (auto it = first; it != sorted_.end() && it->first <= centre + reach; ++it) {
      out.push_back(it->second);
    }
    std::sort(out.begin(), out.end());
  }

 private:
  std::size_t count_;
  std::vector<std::pair<double, std::size_t>> sorted_;
  mutable std::size_t cursor_ = 0;  // where the last answer started
};

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_POSITION_WINDOW_H
