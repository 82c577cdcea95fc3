// The peak table's columns, named after morvelt::Peak's fields in every
// output: CSV and JSON carry them all, the table a readable subset.
#ifndef MORVELT_TOOLS_COLUMNS_H
#define MORVELT_TOOLS_COLUMNS_H

#include <string>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"

namespace morvelt::tools {

struct NumberColumn {
  const char* name;
  double morvelt::Peak::*field;
};

// In the order of the CSV header; channel and region (whole numbers) and
// flag (a name) stand apart.
inline constexpr NumberColumn number_columns[] = {
    {"position", &morvelt::Peak::position},
    {"position_sd", &morvelt::Peak::position_sd},
    {"energy_kev", &morvelt::Peak::energy_kev},
    {"fwhm", &morvelt::Peak::fwhm},
    {"fwhm_sd", &morvelt::Peak::fwhm_sd},
    {"fwhm_kev", &morvelt::Peak::fwhm_kev},
    {"area", &morvelt::Peak::area},
    {"area_sd", &morvelt::Peak::area_sd},
    {"rate_cps", &morvelt::Peak::rate_cps},
    {"rate_cps_sd", &morvelt::Peak::rate_cps_sd},
    {"significance", &morvelt::Peak::significance},
    {"response_sd", &morvelt::Peak::response_sd},
    {"chi2_reduced", &morvelt::Peak::chi2_reduced},
};

// With --background, after the peak's own: its correction, named after
// morvelt::CorrectedPeak's fields.
struct CorrectionColumn {
  const char* name;
  double morvelt::CorrectedPeak::*field;
};

inline constexpr CorrectionColumn correction_columns[] = {
    {"background_area", &morvelt::CorrectedPeak::background_area},
    {"background_area_sd", &morvelt::CorrectedPeak::background_area_sd},
    {"net_area", &morvelt::CorrectedPeak::net_area},
    {"net_area_sd", &morvelt::CorrectedPeak::net_area_sd},
    {"net_rate_cps", &morvelt::CorrectedPeak::net_rate_cps},
    {"net_rate_cps_sd", &morvelt::CorrectedPeak::net_rate_cps_sd},
};

// "file,channel,position,...,region,flag\n", with the correction's columns
// after flag when `background`.
std::string csv_header(bool background = false);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_COLUMNS_H
