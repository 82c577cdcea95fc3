#include "search.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analysis_result.h"
#include "conversions.h"
#include "morvelt/analysis.hpp"
#include "spectrum_input.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

py::tuple search_one(py::handle spectrum, const SearchOptions& options) {
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  Analysis analysis;
  {
    const py::gil_scoped_release unlocked;
    analysis = find_peaks(input.view(), options);
  }
  return to_python(std::move(analysis), input.first_channel);
}

// Rows of a 2-D array, or every item of a sequence of spectra. Each item is
// converted (and its memory held) before the GIL is released.
std::vector<SpectrumInput> batch_inputs(py::handle spectra) {
  std::vector<SpectrumInput> inputs;
  if (py::isinstance<py::array>(spectra)) {
    const Counts rows = as_counts(spectra, 2, "spectra");
    const py::ssize_t n = rows.shape(0);
    const py::ssize_t channels = rows.shape(1);
    inputs.reserve(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) {
      // A view of row i: the rows share the batch's memory.
      SpectrumInput input;
      input.counts =
          Counts({channels}, {static_cast<py::ssize_t>(sizeof(double))}, rows.data(i, 0), rows);
      inputs.push_back(std::move(input));
    }
    return inputs;
  }
  if (PyUnicode_Check(spectra.ptr()) || !py::isinstance<py::iterable>(spectra)) {
    throw ArgumentError("spectra", "must be a 2-D array or a sequence of spectra");
  }
  std::size_t i = 0;
  for (py::handle item : spectra) {
    try {
      inputs.push_back(spectrum_input(item, "counts"));
    } catch (const ArgumentError& error) {
      throw ArgumentError("spectra[" + std::to_string(i) + "]", error.what());
    }
    ++i;
  }
  return inputs;
}

py::list search_many(py::handle spectra, const SearchOptions& options, const py::object& threads) {
  const int thread_count = threads.is_none() ? 0 : integer(threads, "threads");
  if (thread_count < 0) throw ArgumentError("threads", "must be 0 or more");
  const std::vector<SpectrumInput> inputs = batch_inputs(spectra);
  std::vector<SpectrumView> views;
  views.reserve(inputs.size());
  for (const SpectrumInput& input : inputs) views.push_back(input.view());
  std::vector<Analysis> analyses;
  {
    const py::gil_scoped_release unlocked;
    analyses = find_peaks_many(views, options, static_cast<unsigned>(thread_count));
  }
  py::list results(analyses.size());
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    results[i] = to_python(std::move(analyses[i]), inputs[i].first_channel);
  }
  return results;
}

using Channels = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array_t<double> energies(py::handle calibration, const Channels& channels) {
  const EnergyCalibration c{numbers(calibration, "calibration")};
  py::array_t<double> out(
      std::vector<py::ssize_t>(channels.shape(), channels.shape() + channels.ndim()));
  const double* x = channels.data();
  double* e = out.mutable_data();
  for (py::ssize_t i = 0; i < channels.size(); ++i) e[i] = c.energy(x[i]);
  return out;
}

}  // namespace

void bind_search(py::module_& module) {
  module.def("find_peaks", &search_one, py::arg("spectrum"), py::arg("options"),
             "One spectrum: a tuple of the result's parts (see analysis_result.h).");
  module.def("find_peaks_many", &search_many, py::arg("spectra"), py::arg("options"),
             py::arg("threads") = py::none(),
             "Many spectra on `threads` threads (None or 0: one per core), GIL released.");
  module.def("energies", &energies, py::arg("calibration"), py::arg("channels"),
             "keV at each channel number by the calibration's polynomial.");
  module.def(
      "calibration_usable",
      [](py::handle calibration) {
        const std::optional<EnergyCalibration> c = energy_calibration(calibration, "calibration");
        return c && c->usable();
      },
      py::arg("calibration"));
  module.attr("peak_dtype") = peak_dtype();
}

}  // namespace morvelt::python
