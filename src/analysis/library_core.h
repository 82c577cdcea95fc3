// The layer's one way into the library's core (src/core), whose objects it
// links: what it runs (the filter over a range of channels, the kernel
// builder, the two searches the exported functions are) and the rules it
// must agree with (the calibrated search's block layout, kernel validity,
// the block kernels' width). No other file of the layer includes src/core.
#ifndef MORVELT_ANALYSIS_LIBRARY_CORE_H
#define MORVELT_ANALYSIS_LIBRARY_CORE_H

#include "core/block_pass.h"
#include "core/filter.h"
#include "core/filter_variants.h"
#include "core/kernel.h"
#include "core/resolution.h"
#include "core/searches.h"

#endif  // MORVELT_ANALYSIS_LIBRARY_CORE_H
