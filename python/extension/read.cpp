#include "read.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvelt/analysis.hpp"
#include "readers/read.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

py::object optional_tuple(const std::optional<std::vector<double>>& values) {
  if (!values) return py::none();
  return py::tuple(py::cast(*values));
}

// Text from a file, which need not be UTF-8: what is not comes through
// replaced, never as a UnicodeDecodeError.
py::str file_text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace"));
}

py::list file_texts(const std::vector<std::string>& texts) {
  py::list out;
  for (const std::string& t : texts) out.append(file_text(t));
  return out;
}

std::string text_argument(py::handle object, const char* argument) {
  if (!PyUnicode_Check(object.ptr())) {
    throw ArgumentError(argument,
                        "must be a str (got " + py::repr(object).cast<std::string>() + ")");
  }
  return object.cast<std::string>();
}

// path: the file's name as the system spells it (os.fsencode), so that a
// name which is not UTF-8 opens as it is listed. The name is left out of a
// ReadError's message: Python adds it, decoded as os.fsdecode does.
py::tuple read_file(const py::bytes& path_bytes, py::handle detector_object,
                    py::handle energy_object) {
  const std::string path = path_bytes;
  const std::string detector = text_argument(detector_object, "detector");
  const std::string energy = text_argument(energy_object, "energy");
  readers::ReadOptions options;
  options.detector = detector;
  const std::optional<readers::EnergyChoice> choice = readers::parse_energy_choice(energy);
  if (!choice) {
    throw ArgumentError("energy",
                        "must be one of auto, ener_fit, mca_cal and none (got '" + energy + "')");
  }
  options.energy = *choice;
  Spectrum spectrum;
  {
    const py::gil_scoped_release unlocked;
    spectrum = readers::read_spectrum_file(path, options);
  }
  // The counts go to NumPy as the reader's own vector.
  auto counts = std::make_unique<std::vector<double>>(std::move(spectrum.counts));
  std::vector<double>& owned = *counts;
  const py::capsule owner(counts.release(),
                          [](void* p) { delete static_cast<std::vector<double>*>(p); });
  const py::array_t<double> array(static_cast<py::ssize_t>(owned.size()), owned.data(), owner);

  std::optional<std::vector<double>> energy_coefficients;
  if (spectrum.energy) energy_coefficients = spectrum.energy->coefficients;
  std::optional<std::vector<double>> fwhm_coefficients;
  if (spectrum.fwhm) fwhm_coefficients = spectrum.fwhm->coefficients;
  return py::make_tuple(
      array, optional_tuple(energy_coefficients), optional_tuple(fwhm_coefficients),
      spectrum.fwhm && spectrum.fwhm->in_kev, spectrum.first_channel, py::cast(spectrum.live_time),
      py::cast(spectrum.real_time), file_text(spectrum.detector), file_text(spectrum.format),
      file_text(spectrum.energy_source), file_texts(spectrum.warnings), spectrum.start_time);
}

}  // namespace

void bind_read(py::module_& module) {
  static py::exception<readers::ReadError> type(module, "ReadError", PyExc_ValueError);
  type.attr("__module__") = "morvelt";
  type.doc() = "A spectrum file whose content cannot be read: where in it, and what is wrong.";
  // pybind11 hands translators the pointer by value.
  py::register_exception_translator(
      [](std::exception_ptr thrown) {  // NOLINT(performance-unnecessary-value-param)
        try {
          if (thrown) std::rethrow_exception(thrown);
        } catch (const readers::ReadError& error) {
          PyErr_SetObject(type.ptr(), file_text(error.what()).ptr());
        }
      });
  module.def("read", &read_file, py::arg("path"), py::arg("detector"), py::arg("energy"));
}

}  // namespace morvelt::python
