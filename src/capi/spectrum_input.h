// morvelt_spectrum to the layer's SpectrumView, with the calibrations the
// view points to.
#ifndef MORVELT_CAPI_SPECTRUM_INPUT_H
#define MORVELT_CAPI_SPECTRUM_INPUT_H

#include <optional>

#include "morvelt/spectrum.hpp"
#include "morvelt_analysis.h"

namespace morvelt::capi {

struct SpectrumInput {
  SpectrumView view;
  std::optional<EnergyCalibration> energy;
  std::optional<FwhmCalibration> fwhm;

  SpectrumInput() = default;
  SpectrumInput(const SpectrumInput&) = delete;  // view points into it
  SpectrumInput& operator=(const SpectrumInput&) = delete;
};

// Throws CallError for a null or inconsistent spectrum (a negative length,
// coefficients counted but null); the counts are the layer's to check.
void read_spectrum_input(const morvelt_spectrum& given, SpectrumInput& input);

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_SPECTRUM_INPUT_H
