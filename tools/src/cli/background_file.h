// `morvelt peaks --background BG`: the background spectrum read and searched
// once, with the run's options, before any file; every file's peaks are then
// corrected by it (morvelt::correct_background).
#ifndef MORVELT_TOOLS_BACKGROUND_FILE_H
#define MORVELT_TOOLS_BACKGROUND_FILE_H

#include "cli/peaks_arguments.h"
#include "search.h"

namespace morvelt::tools {

// Throws UsageError when the file cannot be read or searched, or carries no
// live time to scale by: a run that would fail for every file.
FileResult load_background(const std::string& path, const PeaksPlan& plan);

// Corrects `result`'s peaks by the background; throws morvelt::ArgumentError
// ("background") for a spectrum it cannot correct (no live time, another
// channel count without calibrations).
void correct_by_background(FileResult& result, const FileResult& background);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_BACKGROUND_FILE_H
