#include "conversions.h"

#include <climits>
#include <string>
#include <vector>

namespace py = pybind11;

namespace morvelt::python {

namespace {

std::string shown(py::handle object) {
  std::string text = py::repr(object).cast<std::string>();
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

}  // namespace

double number(py::handle object, const std::string& argument) {
  if (!PyUnicode_Check(object.ptr()) && !PyBytes_Check(object.ptr()) && !object.is_none()) {
    const double value = PyFloat_AsDouble(object.ptr());
    if (!(value == -1.0 && PyErr_Occurred())) return value;
    PyErr_Clear();
  }
  throw ArgumentError(argument, "must be a number (got " + shown(object) + ")");
}

int integer(py::handle object, const std::string& argument) {
  if (!PyBool_Check(object.ptr())) {
    PyObject* index = PyNumber_Index(object.ptr());
    if (index != nullptr) {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
      Py_DECREF(index);
      if (overflow == 0 && value >= INT_MIN && value <= INT_MAX) return static_cast<int>(value);
      if (PyErr_Occurred()) PyErr_Clear();
      throw ArgumentError(argument, "must fit a C int (got " + shown(object) + ")");
    }
    PyErr_Clear();
  }
  throw ArgumentError(argument, "must be an integer (got " + shown(object) + ")");
}

std::vector<double> numbers(py::handle object, const std::string& argument) {
  if (PyUnicode_Check(object.ptr()) || !py::isinstance<py::iterable>(object)) {
    throw ArgumentError(argument, "must be a sequence of numbers (got " + shown(object) + ")");
  }
  std::vector<double> values;
  for (py::handle item : object) values.push_back(number(item, argument));
  return values;
}

Resolution resolution(py::handle object, const std::string& argument) {
  const std::vector<double> k = numbers(object, argument);
  if (k.size() != 3) {
    throw ArgumentError(argument,
                        "must be three numbers k0, k1, k2 (got " + std::to_string(k.size()) + ")");
  }
  return {k[0], k[1], k[2]};
}

}  // namespace morvelt::python
