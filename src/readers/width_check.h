// Whether a file's FWHM calibration can be handed on at all. Files write
// other things under the same names (one measured SPE file's $SHAPE_CAL
// gives tens of thousands of channels at channel 100); the readers hand a
// calibration over as they find it and the analysis layer judges it
// against the spectrum's own peaks. Only numbers that are not numbers stop
// here.
#ifndef MORVELT_READERS_WIDTH_CHECK_H
#define MORVELT_READERS_WIDTH_CHECK_H

#include <string>

#include "morvelt/spectrum.hpp"

namespace morvelt::readers {

// Empty when every coefficient is finite; else what is wrong, for a warning.
std::string width_problem(const FwhmCalibration& fwhm);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_WIDTH_CHECK_H
