// Whether a FWHM calibration in channels is a width at all over the
// spectrum. Files write other things under the same names (one measured
// SPE file's $SHAPE_CAL gives tens of thousands of channels at channel
// 100); those are refused rather than handed on as widths.
#ifndef MORVELT_READERS_WIDTH_CHECK_H
#define MORVELT_READERS_WIDTH_CHECK_H

#include <string>

#include "morvelt/spectrum.hpp"

namespace morvelt::readers {

// Empty when FWHM(x), for x across the spectrum's channels, is finite, above
// zero and below the number of channels; else what is wrong, for a warning.
// Widths in keV are only checked for finite coefficients.
std::string width_problem(const FwhmCalibration& fwhm, const Spectrum& spectrum);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_WIDTH_CHECK_H
