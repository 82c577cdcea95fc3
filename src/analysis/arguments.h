// The layer's input rules, one function per argument.
#ifndef MORVELT_ANALYSIS_ARGUMENTS_H
#define MORVELT_ANALYSIS_ARGUMENTS_H

#include <cstddef>
#include <string>

namespace morvelt::analysis {

// A kernel width the library builds a kernel for (core::kernel_half_width)
// without capping its half-width (core::max_half_width).
bool kernel_width_valid(double kernel_width);

// Every channel's number, first_channel + i for i < length, fits an int;
// throws ArgumentError naming first_channel otherwise.
void check_first_channel(int first_channel, std::size_t length);

// "%.17g" of a double, for messages.
std::string shown(double value);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_ARGUMENTS_H
