// Numbers as the tables print them.
#ifndef MORVELT_BENCH_QUALITY_TEXT_H
#define MORVELT_BENCH_QUALITY_TEXT_H

#include <cmath>
#include <cstdio>
#include <string>

namespace quality {

// printf into a string.
template <class... Args>
std::string formatted(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();  // the terminating zero
  return text;
}

// x with `decimals` decimals; a dash for a figure that is not known.
inline std::string fixed(double x, int decimals) {
  return std::isfinite(x) ? formatted("%.*f", decimals, x) : "–";
}

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_TEXT_H
