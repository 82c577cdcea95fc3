// Little-endian values at a byte offset of a binary file's content, for the
// binary readers (CHN, SPC, PCF, CNF). Callers check the bounds with fits()
// first; these only assemble the bytes.
#ifndef MORVELT_READERS_BYTES_H
#define MORVELT_READERS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvelt::readers {

// n bytes at `at` lie inside b.
inline bool fits(std::string_view b, std::size_t at, std::size_t n) {
  return at <= b.size() && n <= b.size() - at;
}

inline std::uint64_t le_bytes(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t k = n; k-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

inline std::uint16_t le_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(le_bytes(b, at, 2));
}

inline std::uint32_t le_u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le_bytes(b, at, 4));
}

template <class T, class U>
T bits_as(U bits) {
  static_assert(sizeof(T) == sizeof(U));
  T value{};
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::int16_t le_i16(std::string_view b, std::size_t at) {
  return bits_as<std::int16_t>(le_u16(b, at));
}

inline std::int32_t le_i32(std::string_view b, std::size_t at) {
  return bits_as<std::int32_t>(le_u32(b, at));
}

inline std::int64_t le_i64(std::string_view b, std::size_t at) {
  return bits_as<std::int64_t>(le_bytes(b, at, 8));
}

inline float le_f32(std::string_view b, std::size_t at) { return bits_as<float>(le_u32(b, at)); }

// A fixed-width text field: the bytes up to the first NUL, without the
// spaces around them.
inline std::string_view fixed_text(std::string_view b, std::size_t at, std::size_t n) {
  if (!fits(b, at, n)) return {};
  std::string_view s = b.substr(at, n);
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_BYTES_H
