// One filter pass of the layer: the library's filter run segment by segment
// over the extended spectrum, its response corrected for the kernel's tap sum,
// and the significant minima of the corrected response.
#ifndef MORVELT_ANALYSIS_SEARCH_PASS_H
#define MORVELT_ANALYSIS_SEARCH_PASS_H

#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/extension.h"
#include "analysis/tuning.h"
#include "analysis/width_plan.h"

namespace morvelt::analysis {

// U for this kernel width, as the library's kernel builder gives it.
int kernel_half_width(double kernel_width);

// A kernel as the library builds it (its own kernel builder), taps and
// their sum in tap order.
struct PassKernel {
  double width;
  int half;
  std::vector<double> taps;  // 2 * half + 1, tap j at index half + j
  double tap_sum;            // summed in the library's order
};

PassKernel pass_kernel(double kernel_width);

struct Pass {
  int length = 0;
  double sigma = 3.0;
  std::vector<Segment> segments;
  std::vector<PassKernel> kernels;  // one per segment
  // Index origin + i holds channel i, as in the extended spectrum; channels
  // -1 ... length are filled, for the minima test needs a neighbour on each
  // side of every channel.
  int origin = 1;
  std::vector<int> segment;       // per channel; -1 where unsearched
  std::vector<double> filtered;   // the library's response; NaN unsearched
  std::vector<double> threshold;  // the library's threshold; NaN unsearched
  // The response corrected for the tap sum times the local continuum.
  std::vector<double> corrected;

  std::size_t at(int i) const {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + origin);
  }
  double r(int i) const { return corrected[at(i)]; }
  double sd_at(int i) const { return threshold[at(i)] / -sigma; }
  double significance(int i) const {
    const double s = sd_at(i);
    const double v = r(i);
    if (s > 0.0) return v / s;
    return v == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  }
  const PassKernel* kernel_at(int i) const;
  double fwhm_at(int i) const;
};

// Channels 0 ... length - 1 of the significance into `out`.
void significance_into(const Pass& pass, double* out);

// The extension must reach kernel_half_width + 1 past both ends for every
// segment's kernel.
// Into `pass`, reusing its storage and its kernels of the same width.
void run_pass(const Extended& spectrum, const std::vector<Segment>& segments, KernelRule rule,
              double sigma, Pass& pass);

struct Minimum {
  int channel;
  double position;
  double significance;
};

// Local minima of the corrected response below -sigma standard deviations.
// A flat bottom counts once, and of two minima without a maximum at least
// `prominence` standard deviations above the shallower one between them,
// only the deeper stays.
std::vector<Minimum> significant_minima(const Pass& pass, double prominence);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_SEARCH_PASS_H
