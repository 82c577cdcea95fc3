// Peaks as one JSON document for all files.
#ifndef MORVELT_TOOLS_JSON_H
#define MORVELT_TOOLS_JSON_H

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "search.h"

namespace morvelt::tools {

nlohmann::ordered_json to_json(const FileResult& result);

// {"files": [...]}: each file's spectrum facts, settings and peaks, or for
// a file that failed, {"file": name, "error": message}.
void write_json(std::ostream& out, const std::vector<nlohmann::ordered_json>& files);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_JSON_H
