#include "readers/invisible.h"

#include <algorithm>
#include <iterator>

namespace morvelt::readers {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Unicode's White_Space property.
constexpr Range white_space_ranges[] = {
    {0x09, 0x0D},     {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},     {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// The general category Cf (format).
constexpr Range format_ranges[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

template <std::size_t n>
bool in(const Range (&ranges)[n], char32_t c) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// One well-formed UTF-8 character at the start of s (shortest form, no
// surrogates); its length, or zero.
std::size_t decode(std::string_view s, char32_t& c) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1Fu;
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0Fu;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

Invisible kind_of(char32_t c) {
  if (c < 0x80)
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? Invisible::white_space : Invisible::none;
  if (in(white_space_ranges, c)) return Invisible::white_space;
  if (in(format_ranges, c)) return Invisible::format;
  return Invisible::none;
}

}  // namespace

Invisible invisible_at(std::string_view s, std::size_t& length) {
  char32_t c = 0;
  length = decode(s, c);
  const Invisible kind = length == 0 ? Invisible::none : kind_of(c);
  if (kind == Invisible::none) length = 0;
  return kind;
}

Invisible invisible_before_end(std::string_view s, std::size_t& length) {
  // A character is at most four bytes: try each start that could end at
  // the end of s.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    const auto lead = static_cast<unsigned char>(s[s.size() - n]);
    if ((lead & 0xC0u) == 0x80u) continue;
    std::size_t got = 0;
    const Invisible kind = invisible_at(s.substr(s.size() - n), got);
    length = got == n ? n : 0;
    return got == n ? kind : Invisible::none;
  }
  length = 0;
  return Invisible::none;
}

namespace {

template <class Strip>
std::string_view strip_if(std::string_view s, Strip strip) {
  std::size_t n = 0;
  while (!s.empty() && strip(invisible_at(s, n))) s.remove_prefix(n);
  while (!s.empty() && strip(invisible_before_end(s, n))) s.remove_suffix(n);
  return s;
}

}  // namespace

std::string_view strip_invisible(std::string_view s) {
  return strip_if(s, [](Invisible k) { return k != Invisible::none; });
}

std::string_view strip_format_beyond_ascii(std::string_view s) {
  return strip_if(s, [](Invisible k) { return k == Invisible::format; });
}

}  // namespace morvelt::readers
