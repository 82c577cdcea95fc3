// The layer's searches and the energy calibration, bound for Python.
#ifndef MORVELT_PYTHON_SEARCH_H
#define MORVELT_PYTHON_SEARCH_H

#include <pybind11/pybind11.h>

namespace morvelt::python {

// find_peaks(spectrum, options), find_peaks_many(spectra, options, threads),
// energies(calibration, channels), calibration_usable(calibration).
void bind_search(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_SEARCH_H
