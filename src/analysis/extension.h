// The spectrum continued past both ends, so that the kernel is never cut
// off there: a cut-off kernel no longer sums to zero and turns the ends of
// any continuum into strong false peaks.
#ifndef MORVELT_ANALYSIS_EXTENSION_H
#define MORVELT_ANALYSIS_EXTENSION_H

#include <cstddef>
#include <vector>

namespace morvelt::analysis {

// The caller's counts with the continuation beside them: only the margins
// are stored, so the extended spectrum costs no memory per channel.
struct Extended {
  const double* spectrum = nullptr;  // the caller's counts, channels 0 ... length - 1
  std::vector<double> left;          // left[k - 1] is channel -k
  std::vector<double> right;         // right[k - 1] is channel length - 1 + k
  int margin = 0;
  int length = 0;  // of the spectrum itself

  // The extended counts at array index i of the spectrum (-margin <= i < length + margin).
  double at(int i) const {
    if (i < 0) return left[static_cast<std::size_t>(-1 - i)];
    if (i < length) return spectrum[i];
    return right[static_cast<std::size_t>(i - length)];
  }
  // Channels first ... end - 1 of the extended counts into out[0 ...].
  void copy(int first, int end, double* out) const;
};

// Each end continues the straight line fitted to the counts next to it,
// never below zero. fit_left and fit_right are the numbers of channels the
// lines rest on. The result refers to `counts`, which must outlive it.
Extended extend(const double* counts, int length, int margin, int fit_left, int fit_right);
// The same into `e`, reusing its storage.
void extend(const double* counts, int length, int margin, int fit_left, int fit_right, Extended& e);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_EXTENSION_H
