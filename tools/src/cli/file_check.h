// The run's inputs and outputs checked against each other before anything
// is read or written: each file is read once, and no output lands on an
// input or on another output.
#ifndef MORVELT_TOOLS_FILE_CHECK_H
#define MORVELT_TOOLS_FILE_CHECK_H

#include <string>
#include <vector>

namespace morvelt::tools {

// The names the readers take for standard input.
bool names_standard_input(const std::string& path);

// Throws UsageError when standard input is named more than once (several
// jobs would split its stream between the "files"), or when a plot is an
// input or another plot: the same name after resolving '.', '..' and
// symbolic links, or the same file on disk (a link, standard input
// redirected from it).
void check_files(const std::vector<std::string>& inputs, const std::vector<std::string>& plots);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_FILE_CHECK_H
