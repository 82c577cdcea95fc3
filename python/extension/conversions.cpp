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

// True and False (Python's or NumPy's) are not numbers here: a width of
// True is a slip, not 1.
bool is_truth_value(py::handle object) {
  static PyObject* const numpy_bool = [] {
    return py::object(py::module_::import("numpy").attr("bool_")).release().ptr();  // kept for good
  }();
  return PyBool_Check(object.ptr()) ||
         PyObject_TypeCheck(object.ptr(), reinterpret_cast<PyTypeObject*>(numpy_bool));
}

// Text is not a number either, however it reads: NumPy would parse "5".
bool is_text(py::handle object) {
  return PyUnicode_Check(object.ptr()) || PyBytes_Check(object.ptr()) ||
         PyByteArray_Check(object.ptr());
}

}  // namespace

bool is_number(py::handle object) {
  if (is_text(object) || is_truth_value(object) || object.is_none()) return false;
  return PyFloat_Check(object.ptr()) || PyLong_Check(object.ptr()) ||
         PyNumber_Check(object.ptr()) != 0;
}

double number(py::handle object, const std::string& argument) {
  if (is_number(object)) {
    const double value = PyFloat_AsDouble(object.ptr());
    if (!(value == -1.0 && PyErr_Occurred())) return value;
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
    PyErr_Clear();
  }
  throw ArgumentError(argument, "must be a number (got " + shown(object) + ")");
}

bool truth_value(py::handle object, const std::string& argument) {
  if (is_truth_value(object)) return PyObject_IsTrue(object.ptr()) == 1;
  throw ArgumentError(argument, "must be True or False (got " + shown(object) + ")");
}

int integer(py::handle object, const std::string& argument) {
  if (!is_truth_value(object)) {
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
  if (is_text(object) || !py::isinstance<py::iterable>(object)) {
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
