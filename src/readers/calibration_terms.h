// Binary formats and card images store a fixed number of calibration
// terms, the unused ones as zeros; a polynomial is kept without them (down
// to a line), so that it prints and evaluates as the file meant it.
#ifndef MORVELT_READERS_CALIBRATION_TERMS_H
#define MORVELT_READERS_CALIBRATION_TERMS_H

#include <vector>

namespace morvelt::readers {

inline void drop_zero_terms(std::vector<double>& coefficients) {
  while (coefficients.size() > 2 && coefficients.back() == 0.0) coefficients.pop_back();
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_CALIBRATION_TERMS_H
