// IEC 61455 spectrum files: fixed-width card images, every line starting
// with a four-character tag such as "A004". Line 2 holds the live time,
// the real time (seconds) and the number of channels; line 4 the energy
// calibration, four coefficients of 15 characters each (keV,
// E = c0 + c1 x + c2 x^2 + c3 x^3). The counts follow on lines of a channel
// number (6 characters) and up to five counts (10 characters each); the
// channel number of each line must be the number of counts before it.
// Where the declared number of channels and the data differ, the data
// decide.
#ifndef MORVELT_READERS_IEC_READER_H
#define MORVELT_READERS_IEC_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

Spectrum read_iec(std::string_view content);

// True when the first lines all start with the same tag of 'A' and three
// digits.
bool looks_like_iec(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_IEC_READER_H
