// morvelt's search options from Python keywords, checked by the layer once
// when they are made.
#ifndef MORVELT_PYTHON_OPTIONS_H
#define MORVELT_PYTHON_OPTIONS_H

#include <pybind11/pybind11.h>

#include "morvelt/analysis.hpp"

namespace morvelt::python {

// Binds _morvelt.Options(sigma=3.0, fwhm=None, fwhm_kev=None, resolution=None,
// kernel_width=None, library_resolution=None, block_span=None,
// include_flagged=False, fit=True), a SearchOptions that has passed
// check_options.
void bind_options(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_OPTIONS_H
