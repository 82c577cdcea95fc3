// The layer's own search, as find_peaks runs it for every width but the
// library's exact calls (exact_calls.h).
#ifndef MORVELT_ANALYSIS_LAYER_SEARCH_H
#define MORVELT_ANALYSIS_LAYER_SEARCH_H

#include "morvelt/analysis.hpp"

namespace morvelt::analysis {

// Arguments already checked.
Analysis layer_search(const SpectrumView& spectrum, const SearchOptions& options);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_LAYER_SEARCH_H
