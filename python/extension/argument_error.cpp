#include "argument_error.h"

#include <exception>

#include "morvelt/analysis.hpp"

namespace py = pybind11;

namespace morvelt::python {

void bind_argument_error(py::module_& module) {
  // Created once per interpreter; the translator below outlives any call.
  static py::exception<ArgumentError> type(module, "ArgumentError", PyExc_ValueError);
  type.attr("__module__") = "morvelt";
  type.doc() =
      "A bad argument: a ValueError whose message starts with the argument's name, which "
      "is also its `argument` attribute.";
  // pybind11 hands translators the pointer by value.
  py::register_exception_translator(
      [](std::exception_ptr thrown) {  // NOLINT(performance-unnecessary-value-param)
        try {
          if (thrown) std::rethrow_exception(thrown);
        } catch (const ArgumentError& error) {
          const py::object instance = py::reinterpret_borrow<py::object>(type)(error.what());
          instance.attr("argument") = error.argument();
          PyErr_SetObject(type.ptr(), instance.ptr());
        }
      });
}

}  // namespace morvelt::python
