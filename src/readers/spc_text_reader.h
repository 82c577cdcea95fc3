// SPC text exports: "Key : value" lines, then the counts, separated by
// commas, several on a line. Read are Length (the channel count, a declared
// size: the data decide), Realtime and Livetime (seconds) and CalibCoeff
// "a=.. b=.. c=.. d=.." (keV, E = d + c x + b x^2 + a x^3).
#ifndef MORVELT_READERS_SPC_TEXT_READER_H
#define MORVELT_READERS_SPC_TEXT_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

Spectrum read_spc_text(std::string_view content);

// True when the text starts with the key SpectrumName.
bool looks_like_spc_text(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_SPC_TEXT_READER_H
