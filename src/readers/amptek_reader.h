// Amptek MCA text files: sections named <<...>>. <<PMCA SPECTRUM>> holds
// "KEY - value" lines (LIVE_TIME and REAL_TIME in seconds are read),
// <<CALIBRATION>> a LABEL line and channel-energy pairs (the energy
// calibration is the least-squares line through them, as LABEL keV, eV or
// MeV gives them), <<DATA>> one count per line up to <<END>>, and
// <<DP5 CONFIGURATION>> may state the channel count as MCAC=n; (a
// declared size: the data decide). Other sections are skipped.
#ifndef MORVELT_READERS_AMPTEK_READER_H
#define MORVELT_READERS_AMPTEK_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

Spectrum read_amptek(std::string_view content);

// True when the text starts (after white space) with <<PMCA SPECTRUM>>.
bool looks_like_amptek(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_AMPTEK_READER_H
