// Python values to the layer's argument types. Only the types are checked
// here; what values are allowed is the layer's rule (check_options).
#ifndef MORVELT_PYTHON_CONVERSIONS_H
#define MORVELT_PYTHON_CONVERSIONS_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace morvelt::python {

// A real number (anything with __float__ or __index__, not a string).
double number(pybind11::handle object, const std::string& argument);

// A Python integer that fits a C int.
int integer(pybind11::handle object, const std::string& argument);

// A sequence of real numbers.
std::vector<double> numbers(pybind11::handle object, const std::string& argument);

// k0, k1, k2 from a sequence of three numbers.
Resolution resolution(pybind11::handle object, const std::string& argument);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_CONVERSIONS_H
