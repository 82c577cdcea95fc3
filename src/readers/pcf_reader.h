// Sandia PCF files: records of 256 bytes. The first holds the number of
// records per spectrum (int16 at byte 0); the spectra fill the end of the
// file, each a header record and its counts as float32 in the records
// after it. The header: live and real time (float32 seconds) at 204 and
// 208, the energy calibration at 224 (offset, gain, quadratic, cubic and
// low-energy terms, float32, in the fraction of the full range at a
// channel's lower edge) and the number of channels (int32) at 252.
// Deviation pairs are not applied (a warning says so).
#ifndef MORVELT_READERS_PCF_READER_H
#define MORVELT_READERS_PCF_READER_H

#include <string>
#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

inline constexpr std::size_t pcf_record_bytes = 256;

// which: the spectrum's number from 1; empty picks the first. A number the
// file does not hold is an error giving the range.
Spectrum read_pcf(std::string_view bytes, const std::string& which = {});

// True for a whole number of records, a file header of text and a first
// spectrum whose channel count fills its records.
bool looks_like_pcf(std::string_view bytes);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_PCF_READER_H
