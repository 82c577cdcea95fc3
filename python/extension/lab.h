// The lab's steps after a search, bound for Python: calibration from known
// lines, the built-in sources, detection limits. Each takes the spectrum and
// the options a Result was searched with and searches again (the search is
// deterministic, so the peaks are the Result's, index for index).
#ifndef MORVELT_PYTHON_LAB_H
#define MORVELT_PYTHON_LAB_H

#include <pybind11/pybind11.h>

namespace morvelt::python {

// CalibrationError, nuclides(), calibrate(spectrum, options, lines, source,
// terms), energy_sd(coefficients, covariance, channels),
// detection_limits(spectrum, options, energies_kev, source).
void bind_lab(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_LAB_H
