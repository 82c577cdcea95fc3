// morvelt_options to the layer's SearchOptions.
#ifndef MORVELT_CAPI_OPTIONS_H
#define MORVELT_CAPI_OPTIONS_H

#include "morvelt/analysis.hpp"
#include "morvelt_analysis.h"

namespace morvelt::capi {

// Null: the defaults. Throws CallError for a struct or width choice this
// library does not know; the values themselves are the layer's to check.
SearchOptions search_options(const morvelt_options* given);

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_OPTIONS_H
