// ORTEC CHN binary files, little-endian: a 32-byte header (int16 -1, MCA and
// segment numbers, start seconds, real and live time as uint32 ticks of
// 20 ms at bytes 8 and 12, start date and time, then the channel offset at
// bytes 28-29 and the number of channels at bytes 30-31), one uint32 count
// per channel, and an optional trailer (record type -101 or -102) whose
// first floats are the energy calibration.
#ifndef MORVELT_READERS_CHN_READER_H
#define MORVELT_READERS_CHN_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

inline constexpr std::size_t chn_header_bytes = 32;

Spectrum read_chn(std::string_view content);

// True when the content starts with the CHN signature.
bool looks_like_chn(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_CHN_READER_H
