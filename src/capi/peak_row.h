// One of the layer's peaks as a row of the C interface's peak table.
#ifndef MORVELT_CAPI_PEAK_ROW_H
#define MORVELT_CAPI_PEAK_ROW_H

#include "morvelt/analysis.hpp"
#include "morvelt_analysis.h"

namespace morvelt::capi {

// Every column, this version's struct_size set.
morvelt_peak peak_row(const Peak& peak);

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_PEAK_ROW_H
