// Plain text: one count per line, or two columns (channel, count) separated
// by commas and/or white space. '#' starts a comment; one header line of
// words (such as "channel,count") may come before the data. A comment
// "# energy_calibration_kev: c0 c1 [c2 ...]" sets the energy calibration,
// E = c0 + c1 x + c2 x^2 + ... for channel x.
#ifndef MORVELT_READERS_TEXT_READER_H
#define MORVELT_READERS_TEXT_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

Spectrum read_text(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_TEXT_READER_H
