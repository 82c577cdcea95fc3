#include "background.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <utility>

#include "analysis_result.h"

namespace py = pybind11;

namespace morvelt::python {

namespace {

constexpr double CorrectedPeak::*correction_fields[] = {
    &CorrectedPeak::background_area, &CorrectedPeak::background_area_sd,
    &CorrectedPeak::net_area,        &CorrectedPeak::net_area_sd,
    &CorrectedPeak::net_rate_cps,    &CorrectedPeak::net_rate_cps_sd};
constexpr py::ssize_t correction_count = sizeof correction_fields / sizeof correction_fields[0];

// One sample: searched and corrected with the GIL released; a tuple
// (parts, correction, background parts).
py::tuple search_with_background(py::handle spectrum, py::handle background,
                                 const SearchOptions& options) {
  check_options(options);
  const SpectrumInput input = spectrum_input(spectrum, "counts");
  const SpectrumInput b = background_input(background);
  // Refused before either search.
  check_background(input.view(), b.view());
  Analysis background_peaks = search_background(b, options);
  Analysis analysis;
  BackgroundCorrection correction;
  {
    const py::gil_scoped_release unlocked;
    analysis = find_peaks(input.view(), options);
    correction = correct_background(input.view(), analysis, b.view(), background_peaks);
  }
  py::tuple parts = to_python(std::move(analysis), input.first_channel);
  return py::make_tuple(parts, correction_to_python(correction),
                        to_python(std::move(background_peaks), b.first_channel));
}

}  // namespace

SpectrumInput background_input(py::handle background) {
  try {
    return spectrum_input(background, "background");
  } catch (const ArgumentError& e) {
    if (e.argument() == "background") throw;
    throw ArgumentError("background", e.what());
  }
}

Analysis search_background(const SpectrumInput& background, const SearchOptions& options) {
  try {
    const py::gil_scoped_release unlocked;
    return find_peaks(background.view(), options);
  } catch (const ArgumentError& e) {
    throw ArgumentError("background", e.what());
  }
}

py::tuple correction_to_python(const BackgroundCorrection& correction) {
  const auto n = static_cast<py::ssize_t>(correction.peaks.size());
  py::array_t<double> columns(std::vector<py::ssize_t>{n, correction_count});
  auto cells = columns.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const CorrectedPeak& p = correction.peaks[static_cast<std::size_t>(i)];
    for (py::ssize_t c = 0; c < correction_count; ++c) cells(i, c) = p.*correction_fields[c];
  }
  py::list only;
  for (const BackgroundLine& l : correction.background_only) {
    only.append(py::make_tuple(l.background_peak, l.position, l.energy_kev, l.area, l.area_sd));
  }
  py::list warnings;
  for (const std::string& w : correction.warnings) warnings.append(w);
  return py::make_tuple(correction.live_time_ratio, columns, only, warnings);
}

void bind_background(py::module_& module) {
  module.def("find_peaks_with_background", &search_with_background, py::arg("spectrum"),
             py::arg("background"), py::arg("options"),
             "One spectrum corrected by a background searched with the same options: a tuple "
             "(parts, correction, background parts); see background.h.");
}

}  // namespace morvelt::python
