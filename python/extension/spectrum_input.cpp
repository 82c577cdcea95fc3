#include "spectrum_input.h"

#include <climits>
#include <cstdint>
#include <string>

#include "conversions.h"
#include "morvelt/analysis.hpp"

namespace py = pybind11;

namespace morvelt::python {

namespace {

// NumPy's flags for PyArray_FromAny (numpy/ndarraytypes.h).
constexpr int c_contiguous = 0x0001;
constexpr int force_cast = 0x0010;
constexpr int ensure_array = 0x0040;
constexpr int aligned = 0x0100;

void check_channels(py::ssize_t channels, const std::string& argument) {
  // The layer's own length rule, asked with the length alone: nothing of the
  // array has been read or converted yet. Shorter spectra pass it, and their
  // counts are checked once converted.
  if (channels <= INT_MAX) return;
  try {
    check_counts(nullptr, static_cast<std::size_t>(channels));
  } catch (const ArgumentError& error) {
    if (argument == error.argument()) throw;
    throw ArgumentError(argument, error.what());
  }
}

// Out of memory is not a bad argument: it leaves as the MemoryError it is.
void throw_if_out_of_memory() {
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
}

// An object array's elements one by one, each by the rule for a number:
// NumPy's own cast would parse a string such as "5" as a count.
Counts object_counts(const py::array& array, const std::string& argument) {
  Counts counts(std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim()));
  const py::list items = array.attr("ravel")().attr("tolist")();
  double* out = counts.mutable_data();
  const py::ssize_t channels = array.ndim() == 0 ? 1 : array.shape(array.ndim() - 1);
  for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(items.size()); ++i) {
    const py::handle item = items[static_cast<std::size_t>(i)];
    if (!is_number(item)) {
      const std::string at = array.ndim() == 2 ? "spectrum " + std::to_string(i / channels) +
                                                     ", channel " + std::to_string(i % channels)
                                               : "channel " + std::to_string(i);
      throw ArgumentError(argument, "must hold real numbers (" + at + " holds " +
                                        py::repr(item).cast<std::string>().substr(0, 40) + ")");
    }
    out[i] = number(item, argument);
  }
  return counts;
}

// A time attribute of a spectrum object; absent or None: not known.
std::optional<double> seconds(py::handle object, const char* name) {
  const py::object value = py::getattr(object, name, py::none());
  if (value.is_none()) return std::nullopt;
  return number(value, name);
}

}  // namespace

SpectrumView SpectrumInput::view() const {
  SpectrumView v;
  v.counts = counts.data();
  v.length = static_cast<std::size_t>(counts.size());
  v.first_channel = first_channel;
  v.energy = energy && energy->usable() ? &*energy : nullptr;
  v.fwhm = fwhm ? &*fwhm : nullptr;
  v.live_time = live_time;
  v.real_time = real_time;
  return v;
}

Counts as_counts(py::handle object, int ndim, const std::string& argument) {
  const std::string shape_rule =
      ndim == 1 ? "must be a 1-D array of counts" : "must be a 2-D array (spectra x channels)";
  // Without a dtype an ndarray comes back as it is: nothing is copied before
  // its shape and type are known.
  auto& api = py::detail::npy_api::get();
  py::array array = py::reinterpret_steal<py::array>(
      api.PyArray_FromAny_(object.ptr(), nullptr, 0, 0, ensure_array, nullptr));
  if (!array) {
    throw_if_out_of_memory();
    PyErr_Clear();
    throw ArgumentError(argument, shape_rule);
  }
  if (array.ndim() != ndim) {
    const bool batch = ndim == 1 && array.ndim() == 2;
    throw ArgumentError(argument, shape_rule + " (got " + std::to_string(array.ndim()) +
                                      " dimensions" +
                                      (batch ? "; find_peaks_many searches many" : "") + ")");
  }
  check_channels(array.shape(ndim - 1), argument);
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'O') {
    throw ArgumentError(argument, "must hold real numbers (got dtype " +
                                      py::str(array.dtype()).cast<std::string>() + ")");
  }
  if (kind == 'O') return object_counts(array, argument);
  PyObject* converted =
      api.PyArray_FromAny_(array.ptr(), py::dtype::of<double>().release().ptr(), 0, 0,
                           c_contiguous | aligned | force_cast | ensure_array, nullptr);
  if (converted == nullptr) {
    throw_if_out_of_memory();
    const py::error_already_set why;
    throw ArgumentError(argument, "must hold real numbers (" + std::string(why.what()) + ")");
  }
  return py::reinterpret_steal<Counts>(converted);
}

std::optional<EnergyCalibration> energy_calibration(py::handle object,
                                                    const std::string& argument) {
  if (object.is_none()) return std::nullopt;
  return EnergyCalibration{numbers(object, argument)};
}

SpectrumInput spectrum_input(py::handle object, const std::string& argument) {
  SpectrumInput input;
  if (!py::hasattr(object, "counts") || py::isinstance<py::array>(object)) {
    input.counts = as_counts(object, 1, argument);
    return input;
  }
  // The layer names a spectrum's counts "counts"; its other fields go by
  // their own names.
  input.counts = as_counts(object.attr("counts"), 1, argument);
  input.first_channel = integer(object.attr("first_channel"), "first_channel");
  input.energy = energy_calibration(object.attr("calibration"), "calibration");
  const py::object fwhm = object.attr("fwhm_calibration");
  if (!fwhm.is_none()) {
    FwhmCalibration calibration;
    calibration.coefficients = numbers(fwhm.attr("coefficients"), "fwhm_calibration");
    calibration.in_kev = truth_value(fwhm.attr("in_kev"), "fwhm_calibration");
    input.fwhm = std::move(calibration);
  }
  input.live_time = seconds(object, "live_time");
  input.real_time = seconds(object, "real_time");
  return input;
}

}  // namespace morvelt::python
