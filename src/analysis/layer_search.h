// The layer's own search, as find_peaks runs it for every width but the
// library's exact calls (exact_calls.h).
#ifndef MORVELT_ANALYSIS_LAYER_SEARCH_H
#define MORVELT_ANALYSIS_LAYER_SEARCH_H

#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

// Arguments already checked.
Analysis layer_search(const SpectrumView& spectrum, const SearchOptions& options);
// The same with the passes run `stretch` channels at a time, or over the
// whole spectrum at once (the stages' plain statement) when it is not
// positive: every stretch gives the same result, bit for bit.
Analysis layer_search(const SpectrumView& spectrum, const SearchOptions& options, int stretch);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_LAYER_SEARCH_H
