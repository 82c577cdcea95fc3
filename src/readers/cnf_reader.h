// Canberra CNF files (CAM): a directory of blocks from byte 0x70, one entry
// of 0x30 bytes each (the block's type as uint32, its byte offset as uint32
// at +10), up to an entry of type 0. Every block starts with a header of
// 0x30 bytes that places its sections.
//   Acquisition parameters (type 0x12000): the energy calibration at +0x44
//   of the parameter section (uint16 at +0x22 of the block, from the end of
//   the header), four PDP-11 floats; real and live time at +0x09 and +0x11
//   of the time section (uint16 at +0x24), CAM durations (int64, minus the
//   time in units of 100 ns).
//   Spectrum (type 0x12005): uint32 counts from the data section (uint16
//   at +0x28), as many as the uint16 at +0x2a says.
// CNF numbers its channels from 1, and so does its energy calibration: the
// spectrum's first_channel is 1.
#ifndef MORVELT_READERS_CNF_READER_H
#define MORVELT_READERS_CNF_READER_H

#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

Spectrum read_cnf(std::string_view bytes);

// True when the first directory entry is a CAM block.
bool looks_like_cnf(std::string_view bytes);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_CNF_READER_H
