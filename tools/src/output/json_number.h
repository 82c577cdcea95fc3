// A double as a JSON value: JSON has no NaN or infinity, so such values
// become null. One rule for every JSON the tool writes.
#ifndef MORVELT_TOOLS_OUTPUT_JSON_NUMBER_H
#define MORVELT_TOOLS_OUTPUT_JSON_NUMBER_H

#include <cmath>
#include <nlohmann/json.hpp>

namespace morvelt::tools {

inline nlohmann::ordered_json json_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_OUTPUT_JSON_NUMBER_H
