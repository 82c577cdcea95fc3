// One filter pass of the layer: the library's filter run segment by segment
// over the extended spectrum, its response corrected for the kernel's tap sum,
// and the significant minima of the corrected response.
#ifndef MORVELT_ANALYSIS_SEARCH_PASS_H
#define MORVELT_ANALYSIS_SEARCH_PASS_H

#include <cstddef>
#include <limits>
#include <map>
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

// Kernels a pass keeps from one stretch (and one search) to the next beyond
// those its candidates need: a spectrum's worth for short spectra of one
// calibration, so that a batch of them builds each kernel once.
inline constexpr std::size_t kept_kernels = 64;

struct Pass {
  int length = 0;
  double sigma = 3.0;
  // Which of a candidate's pass values are this pass's (Candidate::pass_r).
  int slot = 0;
  // The search's runs of one width (not a copy: a width that changes has a
  // run per 128 channels); they must outlive the pass's use.
  const std::vector<Segment>* segments = nullptr;
  KernelRule rule{1.0, 0.0};  // the kernel width for the peaks' FWHM
  // Index origin + i holds channel i, as in the pass window it was filled
  // from (PassWindow). Only the channels of the last fill are held: -1 ...
  // length for the whole spectrum at once, the stretch at hand when the
  // search runs stretch by stretch; the minima test needs a neighbour on
  // each side of every channel it tests.
  int origin = 1;
  std::vector<int> segment;       // per channel; -1 where unsearched
  std::vector<double> filtered;   // the library's response; NaN unsearched
  std::vector<double> threshold;  // the library's threshold; NaN unsearched
  // The response corrected for the tap sum times the local continuum.
  std::vector<double> corrected;

  std::size_t at(int i) const {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + origin);
  }
  // Channel i's values; std::out_of_range for a channel the pass does not
  // hold (after a search in stretches: any but the last stretch's).
  double r(int i) const { return corrected.at(at(i)); }
  double sd_at(int i) const { return threshold.at(at(i)) / -sigma; }
  double significance(int i) const {
    const double s = sd_at(i);
    const double v = r(i);
    if (s > 0.0) return v / s;
    return v == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  }
  // The segment whose kernel filters channel i (any channel, held or not):
  // its own, else a neighbouring one for the channel just past it (channel
  // -1, channel length, the channels next to an unsearched run), else -1.
  int segment_of(int i) const;
  const PassKernel* kernel_at(int i) const;
  double fwhm_at(int i) const;

  // Segment s's kernel, built when first asked for and kept by its width:
  // a width that changes along the spectrum has a kernel per segment, too
  // many to keep them all when the passes run stretch by stretch.
  const PassKernel& kernel(std::size_t s) const;
  // Past `most` kernels, those not used since the last call are dropped
  // (built again if asked for).
  void forget_kernels(std::size_t most) const;

  struct KeptKernel {
    PassKernel kernel;
    bool used = false;
  };
  mutable std::map<double, KeptKernel> kernels;  // by kernel width
};

// Channels 0 ... length - 1 of the significance into `out`.
void significance_into(const Pass& pass, double* out);

// A stretch of the extended spectrum and the running sums of the extended
// counts (from its first margin channel on), as a pass reads them. Moving
// it along the spectrum carries the sum, so every sum is the same bits as
// one run over the whole extended spectrum gives.
struct PassWindow {
  int first = 0;               // channel of counts[0]
  std::vector<double> counts;  // channels first ... first + size - 1
  std::vector<double> sums;    // sums[k]: channels -margin ... first + k - 1, summed in order
  // To channels [to_first, end) of `e`: the first move starts at -margin;
  // each later one must start within the stretch held before it.
  void move_to(const Extended& e, int to_first, int end);
};

// The pass's segments and kernel rule, keeping (unpinned) the kernels it
// already has, which are built the same for the same width.
void prepare_pass(const std::vector<Segment>& segments, KernelRule rule, double sigma, int length,
                  Pass& pass);
// Channels first ... end - 1 of a prepared pass, from `window`, which must
// reach the widest kernel's half-width + 2 past them (clipped to the
// extended spectrum). The pass's arrays then run alongside the window.
void fill_pass(const PassWindow& window, int first, int end, Pass& pass);

// The whole pass at once (channels -1 ... length). The extension must reach
// kernel_half_width + 2 past both ends for every segment's kernel.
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

// The same, channel range by channel range in ascending order: what a scan
// carries from one range to the next.
struct MinimaScan {
  std::vector<Minimum> minima;  // all but the last are final
  // The last minimum's response and s.d., and the highest response after
  // it up to the end of the last range scanned (NaN ignored).
  double last_r = 0.0;
  double last_sd = 0.0;
  double top = -std::numeric_limits<double>::infinity();
};
// Channels first ... end - 1 of the pass, which must hold first - 1 ... end.
void scan_minima(const Pass& pass, int first, int end, double prominence, MinimaScan& scan);

// significant_minima of the whole pass run_pass gives, computed stretch by
// stretch in the window and pass given (kept by the caller for the next).
std::vector<Minimum> minima_in_stretches(const Extended& spectrum,
                                         const std::vector<Segment>& segments, KernelRule rule,
                                         double sigma, double prominence, int stretch,
                                         PassWindow& window, Pass& pass);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_SEARCH_PASS_H
