// Numbers as the tables print them.
#ifndef MORVELT_BENCH_QUALITY_TEXT_H
#define MORVELT_BENCH_QUALITY_TEXT_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace quality {

// printf into a string (labels and cells are short; longer text is cut).
template <class... Args>
std::string formatted(const char* format, Args... args) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, args...);
  if (n < 0) return {};
  return {text, std::min(static_cast<std::size_t>(n), sizeof text - 1)};
}

// x with `decimals` decimals; a dash for a figure that is not known.
inline std::string fixed(double x, int decimals) {
  return std::isfinite(x) ? formatted("%.*f", decimals, x) : "–";
}

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_TEXT_H
