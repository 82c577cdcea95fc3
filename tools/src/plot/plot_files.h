// Where plots go: the name the user gave, or one name per input.
#ifndef MORVELT_TOOLS_PLOT_FILES_H
#define MORVELT_TOOLS_PLOT_FILES_H

#include <string>
#include <vector>

namespace morvelt::tools {

// Why a plot cannot be written under this name, or "" when it can. Plots
// are SVG: a name with another extension (x.png) would hold SVG under a
// name that promises something else.
std::string plot_path_problem(const std::string& path);

// With one input the plot goes to OUT; with several, input k's plot is
// OUT's stem, '-', the input's stem (plus -2, -3... when stems repeat).
std::vector<std::string> plot_paths(const std::string& out, const std::vector<std::string>& inputs);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_PLOT_FILES_H
