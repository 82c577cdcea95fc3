// What every reader does when a file declares a size that its data do not
// have (a CHN header, SPE's $DATA range, an IEC or PCF channel count, a
// CountedZeroes expansion past a stated length): the data decide, and the
// spectrum says so in a warning.
#ifndef MORVELT_READERS_DECLARED_SIZE_H
#define MORVELT_READERS_DECLARED_SIZE_H

#include <cstddef>
#include <string>

#include "morvelt/spectrum.hpp"
#include "readers/warn.h"

namespace morvelt::readers {

// where: the declaration ("the CHN header", "$DATA"); found: the channels
// the data hold, which the spectrum keeps.
inline void settle_declared_size(Spectrum& spectrum, const std::string& where, std::size_t declared,
                                 std::size_t found) {
  if (declared == found) return;
  warn(spectrum, where + " declares " + std::to_string(declared) + " channels but the file holds " +
                     std::to_string(found) + "; the " + std::to_string(found) + " are read");
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_DECLARED_SIZE_H
