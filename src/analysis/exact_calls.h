// The library's exact calls (kernel_width, library_resolution): its two
// exported functions over the counts as given, and what follows exactly
// from their arrays.
#ifndef MORVELT_ANALYSIS_EXACT_CALLS_H
#define MORVELT_ANALYSIS_EXACT_CALLS_H

#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

// Arguments already checked; options.kernel_width or library_resolution set.
Analysis exact_call(const SpectrumView& spectrum, const SearchOptions& options);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_EXACT_CALLS_H
