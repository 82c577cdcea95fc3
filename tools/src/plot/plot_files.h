// Where plots go: the name the user gave, or one name per input.
#ifndef MORVELT_TOOLS_PLOT_FILES_H
#define MORVELT_TOOLS_PLOT_FILES_H

#include <string>
#include <vector>

namespace morvelt::tools {

// Why a plot cannot be written under this name, or "" when it can. Plots
// are SVG and the name must say so: x.png would hold SVG under a name that
// promises something else, and a name without an extension may well be a
// spectrum (the input itself, once).
std::string plot_path_problem(const std::string& path);

// With one input the plot goes to OUT; with several, input k's plot is
// OUT's stem, '-', the input's stem and OUT's extension, in OUT's folder.
// Every input gets a name of its own: a stem met again (the same file name
// in two folders, or a file named twice) takes the first free suffix -2,
// -3, ... that no input's own stem claims (so x, x and x-2 give x, x-3 and
// x-2), compared without regard to ASCII case.
std::vector<std::string> plot_paths(const std::string& out, const std::vector<std::string>& inputs);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PLOT_FILES_H
