// ORTEC SPC binary files: records of 128 bytes, words little-endian. The
// first record holds the file type (int16 at byte 2: 1 for int32 counts,
// 5 for float32), the energy calibration's record (int16 at byte 34), the
// spectrum's first record, record count, channel count and first channel
// (int16 at bytes 60, 62, 64, 66; records counted from 1), and the real
// and live time (float32 seconds at bytes 90 and 94). The calibration
// record holds the energy polynomial's three float32 coefficients at its
// byte 20. Where the channel count and the data differ, the data decide.
#ifndef MORVELT_READERS_SPC_READER_H
#define MORVELT_READERS_SPC_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

inline constexpr std::size_t spc_record_bytes = 128;

Spectrum read_spc(std::string_view bytes);

// True when the first two words are 1 (the information type) and 1 or 5.
bool looks_like_spc(std::string_view bytes);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_SPC_READER_H
