// How long a stretch of the spectrum the search's passes hold at a time.
#ifndef MORVELT_ANALYSIS_STRETCH_SCAN_H
#define MORVELT_ANALYSIS_STRETCH_SCAN_H

namespace morvelt::analysis {

// The passes' arrays (the extended counts, their running sums, and each
// pass's response, threshold, corrected response and segment index) for this
// many channels and the widest kernel's reach either side stay in the
// second-level cache, and cost a search no memory per channel: only the
// result's arrays are as long as the spectrum.
inline constexpr int stretch_channels = 4096;

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_STRETCH_SCAN_H
