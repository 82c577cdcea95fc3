// Spectra from Python: NumPy arrays (or anything NumPy can make one of) and
// morvelt.Spectrum objects, turned into the layer's SpectrumView without a
// copy where the counts already are contiguous float64.
#ifndef MORVELT_PYTHON_SPECTRUM_INPUT_H
#define MORVELT_PYTHON_SPECTRUM_INPUT_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "morvelt/spectrum.hpp"

namespace morvelt::python {

using Counts = pybind11::array_t<double, pybind11::array::c_style>;

// One spectrum and what keeps its memory alive while the GIL is released.
struct SpectrumInput {
  Counts counts;
  int first_channel = 0;
  std::optional<EnergyCalibration> energy;
  std::optional<FwhmCalibration> fwhm;
  std::optional<double> live_time;
  std::optional<double> real_time;

  SpectrumView view() const;
};

// Counts of `ndim` dimensions as contiguous, aligned float64. The shape is
// checked against the layer's limits before anything is converted, so an
// oversized array is refused before it is copied. `argument` names the
// input in errors.
Counts as_counts(pybind11::handle object, int ndim, const std::string& argument);

// An array-like of counts or a morvelt.Spectrum (anything with a `counts`
// attribute: its `first_channel`, `calibration`, `fwhm_calibration`,
// `live_time` and `real_time` are read too).
SpectrumInput spectrum_input(pybind11::handle object, const std::string& argument);

// The energy calibration's coefficients from a sequence (None: none).
std::optional<EnergyCalibration> energy_calibration(pybind11::handle object,
                                                    const std::string& argument);

}  // namespace morvelt::python

#endif  // MORVELT_PYTHON_SPECTRUM_INPUT_H
