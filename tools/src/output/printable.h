// Text from a file or the command line (file names, detector names, the
// readers' messages) as the line-based outputs show it: one line, nothing
// a terminal or a CSV reader would act on.
#ifndef MORVELT_TOOLS_PRINTABLE_H
#define MORVELT_TOOLS_PRINTABLE_H

#include <string>
#include <string_view>

namespace morvelt::tools {

// Valid UTF-8 (other bytes become U+FFFD) with every control character
// escaped: \t, \n and \r as such, other C0 controls and DEL as \xHH, C1
// controls as \u0080 ... \u009f. Everything else is kept, backslashes too.
std::string printable(std::string_view text);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PRINTABLE_H
