// Peak background correction for Python: a search with a background searched
// by the same options, and the layer's BackgroundCorrection as plain values.
#ifndef MORVELT_PYTHON_BACKGROUND_H
#define MORVELT_PYTHON_BACKGROUND_H

#include <pybind11/pybind11.h>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "spectrum_input.h"

namespace morvelt::python {

// A tuple (live_time_ratio, columns, background_only, warnings):
//   columns          float64, one row per sample peak: background_area,
//                    background_area_sd, net_area, net_area_sd, net_rate_cps,
//                    net_rate_cps_sd
//   background_only  [(background_peak, position, energy_kev, area, area_sd), ...]
//   warnings         [str, ...]
// Needs the GIL.
pybind11::tuple correction_to_python(const BackgroundCorrection& correction);

// The background as given (a Spectrum or counts), its errors named
// "background".
SpectrumInput background_input(pybind11::handle background);

// Searches it by `options` (checked before: check_options) with the GIL
// released; what the layer refuses in it is named "background".
Analysis search_background(const SpectrumInput& background, const SearchOptions& options);

// find_peaks_with_background(spectrum, background, options).
void bind_background(pybind11::module_& module);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_BACKGROUND_H
