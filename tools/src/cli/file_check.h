// The run's inputs and outputs checked against each other before anything
// is read or written: each file is read once, and no output lands on an
// input or on another output.
#ifndef MORVELT_TOOLS_FILE_CHECK_H
#define MORVELT_TOOLS_FILE_CHECK_H

#include <string>
#include <vector>

#include "readers/read.h"

namespace morvelt::tools {

// The names the readers take for standard input, as the readers know them.
using morvelt::readers::names_standard_input;

// A file the run will write: the option that names it and the input whose
// output it is.
struct OutputFile {
  std::string path;
  std::string option;  // "--plot", "-o", ...
  std::string input;
};

// One output per input, in input order, all named by one option.
std::vector<OutputFile> outputs_of(const std::string& option, const std::vector<std::string>& paths,
                                   const std::vector<std::string>& inputs);

// Throws UsageError when standard input is named more than once (several
// jobs would split its stream between the "files"), or when an output is an
// input or another output: the same name after resolving '.', '..' and
// symbolic links, or the same file on disk (a link, standard input
// redirected from it).
void check_files(const std::vector<std::string>& inputs, const std::vector<OutputFile>& outputs);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_FILE_CHECK_H
