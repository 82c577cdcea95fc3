// Peak height as an int, defined for every double.
#ifndef MORVELT_CORE_HEIGHT_H
#define MORVELT_CORE_HEIGHT_H

#include <climits>

namespace morvelt::core {

// The value truncated toward zero when that fits an int, INT_MIN otherwise
// (NaN and infinities included). A bare cast would be undefined out of range.
inline int truncate_height(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int>(value);
  return INT_MIN;
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_HEIGHT_H
