#include "lab.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "conversions.h"
#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "search_again.h"
#include "spectrum_input.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

py::tuple line_tuple(const GammaLine& l) {
  return py::make_tuple(l.energy_kev, l.energy_sd_kev, l.intensity, l.intensity_sd, l.emitter);
}

py::list line_tuples(const std::vector<GammaLine>& lines) {
  py::list out;
  for (const GammaLine& l : lines) out.append(line_tuple(l));
  return out;
}

py::list nuclides() {
  py::list out;
  for (const Nuclide& n : calibration_nuclides()) {
    out.append(py::make_tuple(n.name, line_tuples(n.lines)));
  }
  return out;
}

std::string source_name(py::handle source) {
  if (!PyUnicode_Check(source.ptr())) {
    throw ArgumentError("source", "must be a str naming a source (got " +
                                      py::repr(source).cast<std::string>() + ")");
  }
  return source.cast<std::string>();
}

// Exactly one of the two: a source's lines, or energies given by value.
std::vector<GammaLine> given_lines(py::handle lines, py::handle source) {
  if (!lines.is_none() && !source.is_none()) {
    throw ArgumentError("lines", "and source cannot both be given");
  }
  if (!source.is_none()) return find_nuclide(source_name(source)).lines;
  if (lines.is_none()) throw ArgumentError("lines", "or source must be given");
  return lines_at(numbers(lines, "lines"));
}

py::tuple calibrate_spectrum(py::handle spectrum, const SearchOptions& options, py::handle lines,
                             py::handle source, py::handle terms_object, py::handle expected) {
  CalibrationOptions calibration_options;
  calibration_options.terms = integer(terms_object, "terms");
  const std::vector<GammaLine> given = given_lines(lines, source);
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  const Analysis analysis = search_again(input, options, expected);
  LineCalibration c;
  {
    const py::gil_scoped_release unlocked;
    c = calibrate(analysis, given, calibration_options);
  }
  const std::size_t t = c.energy.coefficients.size();
  py::array_t<double> covariance({static_cast<py::ssize_t>(t), static_cast<py::ssize_t>(t)});
  double* cells = covariance.mutable_data();
  for (std::size_t k = 0; k < t * t && k < c.covariance.size(); ++k) cells[k] = c.covariance[k];
  py::list matched;
  for (const MatchedLine& m : c.matched) {
    matched.append(py::make_tuple(m.line.energy_kev, m.line.energy_sd_kev, m.line.intensity,
                                  m.line.intensity_sd, m.line.emitter, m.peak, m.position,
                                  m.position_sd, m.energy_kev, m.residual_kev));
  }
  return py::make_tuple(py::tuple(py::cast(c.energy.coefficients)), covariance, c.chi2_reduced,
                        c.dof, matched, line_tuples(c.unmatched), py::cast(c.warnings));
}

using Channels = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array_t<double> energy_sd(py::handle coefficients, py::handle covariance,
                              const Channels& channels) {
  LineCalibration c;
  c.energy.coefficients = numbers(coefficients, "coefficients");
  c.covariance = numbers(covariance, "covariance");
  py::array_t<double> out(
      std::vector<py::ssize_t>(channels.shape(), channels.shape() + channels.ndim()));
  const double* x = channels.data();
  double* sd = out.mutable_data();
  for (py::ssize_t i = 0; i < channels.size(); ++i) sd[i] = c.energy_sd(x[i]);
  return out;
}

py::list limits(py::handle spectrum, const SearchOptions& options, py::handle energies,
                py::handle source, py::handle expected) {
  std::vector<double> at;
  if (!energies.is_none() && !source.is_none()) {
    throw ArgumentError("energies_kev", "and source cannot both be given");
  }
  if (!source.is_none()) {
    for (const GammaLine& l : find_nuclide(source_name(source)).lines) at.push_back(l.energy_kev);
  } else if (energies.is_none()) {
    throw ArgumentError("energies_kev", "or source must be given");
  } else {
    at = numbers(energies, "energies_kev");
  }
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  const Analysis analysis = search_again(input, options, expected);
  std::vector<DetectionLimit> rows;
  try {
    const py::gil_scoped_release unlocked;
    rows = detection_limits(input.view(), analysis, at);
  } catch (const ArgumentError& error) {
    // The layer names its argument `at`; here it is energies_kev.
    if (error.argument() != "at") throw;
    const std::string why = std::string(error.what()).substr(error.argument().size() + 1);
    throw ArgumentError("energies_kev", why);
  }
  py::list out;
  for (const DetectionLimit& d : rows) {
    out.append(py::make_tuple(d.energy_kev, d.channel, d.fwhm, d.found, d.peak, d.area, d.area_sd,
                              d.first, d.last, d.continuum, d.continuum_variance, d.critical_limit,
                              d.detection_limit, d.critical_limit_cps, d.detection_limit_cps,
                              d.area_cps, d.area_cps_sd));
  }
  return out;
}

}  // namespace

void bind_lab(py::module_& module) {
  static py::exception<CalibrationError> type(module, "CalibrationError", PyExc_ValueError);
  type.attr("__module__") = "morvelt";
  type.doc() = "The lines do not match the spectrum's peaks well enough to calibrate.";
  // pybind11 hands translators the pointer by value.
  py::register_exception_translator(
      [](std::exception_ptr thrown) {  // NOLINT(performance-unnecessary-value-param)
        try {
          if (thrown) std::rethrow_exception(thrown);
        } catch (const CalibrationError& error) {
          PyErr_SetString(type.ptr(), error.what());
        }
      });
  module.def("nuclides", &nuclides,
             "The built-in sources: [(name, [(energy_kev, energy_sd_kev, intensity, "
             "intensity_sd, emitter), ...]), ...].");
  module.def("calibrate", &calibrate_spectrum, py::arg("spectrum"), py::arg("options"),
             py::arg("lines"), py::arg("source"), py::arg("terms"), py::arg("expected"),
             "Searches the spectrum (checked against `expected`, the Result's response_sd, or "
             "None) and calibrates from the lines: (coefficients, covariance, chi2_reduced, dof, "
             "matched, unmatched, warnings).");
  module.def("energy_sd", &energy_sd, py::arg("coefficients"), py::arg("covariance"),
             py::arg("channels"), "The calibration's energy s.d. (keV) at each channel.");
  module.def("detection_limits", &limits, py::arg("spectrum"), py::arg("options"),
             py::arg("energies_kev"), py::arg("source"), py::arg("expected"),
             "Searches the spectrum (checked as for calibrate); one tuple of DetectionLimit's "
             "fields per energy.");
}

}  // namespace morvelt::python
