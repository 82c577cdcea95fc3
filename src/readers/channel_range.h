// Channel numbers are int: the last channel a spectrum numbers,
// first_channel + length - 1, must be one, or a caller adding a length to
// the first channel would overflow into negative channels.
#ifndef MORVELT_READERS_CHANNEL_RANGE_H
#define MORVELT_READERS_CHANNEL_RANGE_H

#include <climits>
#include <cstdint>
#include <string>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"

namespace morvelt::readers {

// The first channel number that may start a spectrum of `length` channels.
inline std::int64_t last_first_channel(std::size_t length) {
  return std::int64_t{INT_MAX} - static_cast<std::int64_t>(length);
}

// Throws ReadError when first + length would pass INT_MAX or first is
// negative; checked by every reader before it hands a spectrum over.
inline void check_channel_range(std::int64_t first, std::size_t length) {
  if (first < 0) {
    throw ReadError("first channel " + std::to_string(first) + " is negative");
  }
  if (first > last_first_channel(length)) {
    throw ReadError("channels " + std::to_string(first) + " to " +
                    std::to_string(first + static_cast<std::int64_t>(length) - 1) + " run past " +
                    std::to_string(INT_MAX) + ", the last channel number");
  }
}

inline void check_channel_range(const Spectrum& spectrum) {
  check_channel_range(spectrum.first_channel, spectrum.counts.size());
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_CHANNEL_RANGE_H
