// How wide the peaks are at every channel, and with which kernels the
// layer searches them.
#ifndef MORVELT_ANALYSIS_WIDTH_PLAN_H
#define MORVELT_ANALYSIS_WIDTH_PLAN_H

#include <functional>
#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

struct WidthPlan {
  WidthChoice choice;
  // The peaks' FWHM in channels at an array index; not positive or not
  // finite where the model gives no width.
  std::function<double(double)> fwhm_at;
  bool constant = true;
  std::string note;  // why the file's FWHM calibration was not used, if it was not
};

// Runs of channels searched with one kernel width.
struct Segment {
  int first;  // array indices, first ... end - 1
  int end;
  double fwhm;  // the peaks' FWHM there
};

inline constexpr int segment_channels = 128;

// From the options, the file's FWHM calibration, or an estimate. Throws
// ArgumentError for a width the search cannot use.
WidthPlan plan_width(const SpectrumView& spectrum, const SearchOptions& options);

// plan.fwhm_at and plan.constant from plan.choice: its FWHM^2 law where it
// has one, else its `fwhm`.
void set_law(WidthPlan& plan);

// Splits [0, length) into runs of one width: one run for a constant width,
// else 128-channel runs evaluated at their centre (merged while the width
// holds). Runs where the model gives no width are left out and returned in
// `unsearched`.
std::vector<Segment> plan_segments(const WidthPlan& plan, int length,
                                   std::vector<ChannelRange>& unsearched);

// The peaks' FWHM measured on the spectrum's own strong, isolated peaks.
// Returns false when there are none to measure.
bool estimate_width(const SpectrumView& spectrum, double sigma, WidthChoice& choice);
// The same; with no strong isolated peak, from the weak ones where enough
// agree (`weak` then true).
bool estimate_width(const SpectrumView& spectrum, double sigma, WidthChoice& choice, bool& weak);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_WIDTH_PLAN_H
