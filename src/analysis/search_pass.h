// One filter pass of the layer: the library's filter run segment by segment
// over the extended spectrum, its response corrected for the kernel's tap sum,
// and the significant minima of the corrected response.
#ifndef MORVELT_ANALYSIS_SEARCH_PASS_H
#define MORVELT_ANALYSIS_SEARCH_PASS_H

#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/extension.h"
#include "analysis/width_plan.h"

namespace morvelt::analysis {

// Narrower kernels do not sum to zero (-0.60 at width 1.2), so the layer
// never uses one; the tap-sum correction takes care of what remains above.
inline constexpr double min_kernel_width = 1.7;
inline constexpr double max_kernel_width = 166.5;
// Peaks narrower than half a channel are not peaks the counts can show.
inline constexpr double min_peak_fwhm = 0.5;

// Detection runs a kernel 2.5 times as wide as the peaks, and never narrower
// than 6 channels: on the seeded synthetic spectra of bench/quality it finds
// 96 % of peaks of twice the critical limit at under one false peak per
// 1,000 channels for every width, where a kernel as wide as the peaks finds
// 62-74 % (narrow kernels see more noise minima per channel, hence the
// floor). The resolving pass, as wide as the peaks, separates what the wide
// kernel merges: doublets, and a small peak beside a big one.
struct KernelRule {
  double factor;  // kernel width per FWHM of the peaks
  double floor;   // the narrowest kernel used

  // Within the widest kernel the library builds whole (3 * w < 500).
  double width(double peak_fwhm) const {
    const double w = factor * peak_fwhm > floor ? factor * peak_fwhm : floor;
    return w < max_kernel_width ? w : max_kernel_width;
  }
};
inline constexpr KernelRule detection{2.5, 6.0};
inline constexpr KernelRule resolving_rule{1.0, min_kernel_width};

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
