// The layer's input rules, one function per argument.
#ifndef MORVELT_ANALYSIS_ARGUMENTS_H
#define MORVELT_ANALYSIS_ARGUMENTS_H

#include <cstddef>
#include <string>

namespace morvelt::analysis {

// A kernel width the library can build: positive and finite, its scale
// 5.546/w/w finite, and 3*w < 500 so that the kernel fits the table.
bool kernel_width_valid(double kernel_width);

// "%.17g" of a double, for messages.
std::string shown(double value);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_ARGUMENTS_H
