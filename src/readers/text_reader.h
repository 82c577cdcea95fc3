// Plain text: one count per line, or two columns separated by commas,
// semicolons and/or white space: a channel and a count, or (when the header
// names the first column an energy, as "Energy, Data" does) an energy in keV
// and a count; or three, a channel, an energy and a count in the order a
// header naming the channel and energy columns gives. Lines are classified by the rule of
// line_kind.h: lines of words before the data are a header, '#' starts a comment. A comment
// "# energy_calibration_kev: c0 c1 [c2 ...]" sets the energy calibration,
// E = c0 + c1 x + c2 x^2 + ... for channel x; an energy column becomes the
// polynomial of least degree (at most max_energy_column_degree) that gives
// every energy to the precision the file writes it.
#ifndef MORVELT_READERS_TEXT_READER_H
#define MORVELT_READERS_TEXT_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

inline constexpr std::size_t max_energy_column_degree = 3;

Spectrum read_text(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_TEXT_READER_H
