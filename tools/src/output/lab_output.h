// The lab's results in every output format: the calibration fitted to known
// lines (the table and the CSV as '#' lines, JSON as "calibration") and the
// detection limits (an aligned block in the table, '#' lines holding CSV in
// the CSV, JSON "limits").
#ifndef MORVELT_TOOLS_LAB_OUTPUT_H
#define MORVELT_TOOLS_LAB_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "morvelt/lab.hpp"
#include "search.h"

namespace morvelt::tools {

// The calibration in words, one line each without the '#': the coefficients
// with their s.d., chi-square, each matched line with its residual, the
// unmatched ones, the warnings. Empty without a calibration.
std::vector<std::string> calibration_facts(const morvelt::LineCalibration& calibration,
                                           const std::string& lines_from);

// The table's block of limits, headed by a '#' line; empty without limits.
std::string limits_table(const FileResult& result);

// The CSV's: a '#' line naming the columns, then one '#' line of values per
// energy; empty without limits.
std::string limits_csv(const FileResult& result);

nlohmann::ordered_json calibration_json(const morvelt::LineCalibration& calibration);
nlohmann::ordered_json limits_json(const FileResult& result);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_LAB_OUTPUT_H
