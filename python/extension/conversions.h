// Python values to the layer's argument types. Only the types are checked
// here; what values are allowed is the layer's rule (check_options).
#ifndef MORVELT_PYTHON_CONVERSIONS_H
#define MORVELT_PYTHON_CONVERSIONS_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "morvelt/analysis.hpp"

namespace morvelt::python {

// One rule per kind of argument, the same for every argument of that kind
// and for every Python type; each refusal an ArgumentError naming it. A
// MemoryError stays a MemoryError.

// Whether `object` counts as a real number: int, float, a NumPy number,
// anything with __float__ or __index__; not bool, not text, not None.
bool is_number(pybind11::handle object);

// A real number (is_number).
double number(pybind11::handle object, const std::string& argument);

// True or False, Python's or NumPy's; nothing else (not 0, 1 or "yes").
bool truth_value(pybind11::handle object, const std::string& argument);

// An integer (int, a NumPy integer, anything with __index__; not bool) that
// fits a C int.
int integer(pybind11::handle object, const std::string& argument);

// A sequence of real numbers.
std::vector<double> numbers(pybind11::handle object, const std::string& argument);

// k0, k1, k2 from a sequence of three numbers.
Resolution resolution(pybind11::handle object, const std::string& argument);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_CONVERSIONS_H
