// Adding a reader's warning to a spectrum, at most max_warnings of them.
#ifndef MORVELT_READERS_WARN_H
#define MORVELT_READERS_WARN_H

#include <string>
#include <utility>

#include "morvelt/spectrum.hpp"
#include "readers/read_limits.h"

namespace morvelt::readers {

inline void warn(Spectrum& spectrum, std::string message) {
  std::vector<std::string>& w = spectrum.warnings;
  if (w.size() < max_warnings) {
    w.push_back(std::move(message));
  } else if (w.size() == max_warnings) {
    w.push_back("further warnings not shown");
  }
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_WARN_H
