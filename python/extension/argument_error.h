// morvelt.ArgumentError: the layer's ArgumentError as a Python ValueError
// that names the argument (its `argument` attribute).
#ifndef MORVELT_PYTHON_ARGUMENT_ERROR_H
#define MORVELT_PYTHON_ARGUMENT_ERROR_H

#include <pybind11/pybind11.h>

namespace morvelt::python {

// Defines the exception class in `module` and translates every
// morvelt::ArgumentError that leaves a bound function into it.
void bind_argument_error(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_ARGUMENT_ERROR_H
