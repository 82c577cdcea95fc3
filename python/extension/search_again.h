// A Result's spectrum searched again with its options, for the steps after
// the search (calibration, detection limits, the page). The search is
// deterministic, so this gives the Result's peaks index for index, unless
// the counts were changed in place since: that is refused rather than
// answered for other counts.
#ifndef MORVELT_PYTHON_SEARCH_AGAIN_H
#define MORVELT_PYTHON_SEARCH_AGAIN_H

#include <pybind11/pybind11.h>

#include <vector>

#include "morvelt/analysis.hpp"
#include "spectrum_input.h"

namespace morvelt::python {

// Throws ArgumentError("result", ...) unless `response_sd` equals the
// Result's own (`expected`, its response_sd array) bit for bit; None: no
// Result to compare with. Needs the GIL.
void check_same_search(const std::vector<double>& response_sd, pybind11::handle expected);

// find_peaks with the GIL released, then check_same_search.
Analysis search_again(const SpectrumInput& input, const SearchOptions& options,
                      pybind11::handle expected);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_SEARCH_AGAIN_H
