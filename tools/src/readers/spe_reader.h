// IAEA SPE text files: "$NAME:" section headers; "$DATA:" holds the first and
// last channel, then the counts; the energy calibration comes from
// "$ENER_FIT:" (offset and gain) or, failing that, from "$MCA_CAL:" (a line
// with the number of coefficients, then the coefficients).
#ifndef MORVELT_TOOLS_SPE_READER_H
#define MORVELT_TOOLS_SPE_READER_H

#include <string_view>

#include "readers/spectrum.h"

namespace morvelt::tools {

Spectrum read_spe(std::string_view content);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SPE_READER_H
