// One filter pass of the layer: the library called segment by segment over
// the extended spectrum, its response corrected for the kernel's tap sum,
// and the significant minima of the corrected response.
#ifndef MORVELT_ANALYSIS_SEARCH_PASS_H
#define MORVELT_ANALYSIS_SEARCH_PASS_H

#include <cstddef>
#include <vector>

#include "analysis/extension.h"
#include "analysis/width_plan.h"

namespace morvelt::analysis {

// Narrower kernels do not sum to zero (-0.60 at width 1.2), so the layer
// never uses one; the tap-sum correction takes care of what remains above.
inline constexpr double min_kernel_width = 1.7;

double pass_kernel_width(double peak_fwhm, double factor);
int kernel_half_width(double kernel_width);

struct Pass {
  int length = 0;
  double sigma = 3.0;
  // Index i + 1 holds channel i, for i = -1 ... length: the minima test
  // needs a neighbour on each side of every channel.
  std::vector<double> filtered;   // the library's response
  std::vector<double> threshold;  // the library's threshold
  std::vector<double> corrected;  // response minus tap sum times local continuum; NaN unsearched
  std::vector<double> sd;         // the response's standard deviation
  std::vector<double> kernel;     // kernel width per channel; NaN unsearched
  std::vector<double> fwhm;       // the peaks' FWHM per channel; NaN unsearched

  double r(int i) const { return corrected[static_cast<std::size_t>(i + 1)]; }
  double sd_at(int i) const { return sd[static_cast<std::size_t>(i + 1)]; }
  double kernel_at(int i) const { return kernel[static_cast<std::size_t>(i + 1)]; }
  double fwhm_at(int i) const { return fwhm[static_cast<std::size_t>(i + 1)]; }
  double significance(int i) const;
};

// The extension must reach kernel_half_width + 1 past both ends for every
// segment's kernel.
Pass run_pass(const Extended& spectrum, const std::vector<Segment>& segments, double factor,
              double sigma);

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
