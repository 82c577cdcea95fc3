// Numbers and text as an SVG document holds them.
#ifndef MORVELT_TOOLS_SVG_TEXT_H
#define MORVELT_TOOLS_SVG_TEXT_H

#include <string>

namespace morvelt::tools {

// Text from a file or the command line as XML character data: valid UTF-8,
// control characters escaped as the other outputs escape them, markup
// characters as entities.
std::string svg_text(const std::string& bytes);

// printf-style with one conversion ("%.1f" unless told); "nan" for NaN.
std::string fmt(double v, const char* format = "%.1f");

// An axis label: "0" for values that are zero but for rounding.
std::string tick_label(double v);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_SVG_TEXT_H
