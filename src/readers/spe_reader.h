// IAEA SPE text files: "$NAME:" section headers; "$DATA:" holds the first and
// last channel, then the counts; the energy calibration comes from
// "$ENER_FIT:" (offset and gain) or, failing that, from "$MCA_CAL:" (a line
// with the number of coefficients, then the coefficients).
#ifndef MORVELT_READERS_SPE_READER_H
#define MORVELT_READERS_SPE_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/energy_choice.h"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

// choice picks the calibration section; automatic prefers $ENER_FIT, whose
// offset and gain are the fit to the lines, and falls back to $MCA_CAL.
Spectrum read_spe(std::string_view content, EnergyChoice choice = EnergyChoice::automatic);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_SPE_READER_H
