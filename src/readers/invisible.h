// Characters a reader cannot see: Unicode white space (the no-break space,
// the ideographic space, ...) and format characters (the zero-width space,
// the byte-order mark, direction marks, the soft hyphen, ...), in UTF-8.
// Editors and spreadsheets put them where ASCII white space would be, and a
// count next to one must still read as a number.
#ifndef MORVELT_READERS_INVISIBLE_H
#define MORVELT_READERS_INVISIBLE_H

#include <cstddef>
#include <string_view>

namespace morvelt::readers {

enum class Invisible { none, white_space, format };

// The kind of the character at the start of s and its length in bytes
// (zero for none, and for bytes that are not well-formed UTF-8).
Invisible invisible_at(std::string_view s, std::size_t& length);

// The same for the character that ends s.
Invisible invisible_before_end(std::string_view s, std::size_t& length);

// s without the invisible characters at its start and its end.
std::string_view strip_invisible(std::string_view s);

// s without the format characters at its start and its end. Counts are
// ASCII, and ASCII holds no format character: that case costs two tests.
std::string_view strip_format_beyond_ascii(std::string_view s);
inline std::string_view strip_format(std::string_view s) {
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (s.empty() || (ascii(s.front()) && ascii(s.back()))) return s;
  return strip_format_beyond_ascii(s);
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_INVISIBLE_H
