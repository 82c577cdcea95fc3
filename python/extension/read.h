// morvelt.read: the readers the tool uses, for Python.
#ifndef MORVELT_PYTHON_READ_H
#define MORVELT_PYTHON_READ_H

#include <pybind11/pybind11.h>

namespace morvelt::python {

// read(path, detector, energy) -> (counts, calibration, fwhm coefficients,
// fwhm_in_kev, first_channel, live_time, real_time, detector, format,
// energy_source, warnings), and the exception ReadError (a ValueError).
void bind_read(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_READ_H
