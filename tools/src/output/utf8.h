// File names, detector names and messages reach the outputs as bytes; JSON
// and SVG need valid UTF-8.
#ifndef MORVELT_TOOLS_UTF8_H
#define MORVELT_TOOLS_UTF8_H

#include <string>
#include <string_view>

namespace morvelt::tools {

// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_UTF8_H
