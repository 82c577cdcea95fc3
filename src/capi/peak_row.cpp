#include "capi/peak_row.h"

namespace morvelt::capi {

morvelt_peak peak_row(const Peak& peak) {
  morvelt_peak row{};
  row.struct_size = sizeof(morvelt_peak);
  row.channel = peak.channel;
  row.position = peak.position;
  row.position_sd = peak.position_sd;
  row.energy_kev = peak.energy_kev;
  row.fwhm = peak.fwhm;
  row.fwhm_sd = peak.fwhm_sd;
  row.fwhm_kev = peak.fwhm_kev;
  row.area = peak.area;
  row.area_sd = peak.area_sd;
  row.rate_cps = peak.rate_cps;
  row.rate_cps_sd = peak.rate_cps_sd;
  row.significance = peak.significance;
  row.response_sd = peak.response_sd;
  row.chi2_reduced = peak.chi2_reduced;
  row.region = peak.region;
  row.flag = static_cast<int32_t>(peak.flag);
  return row;
}

}  // namespace morvelt::capi
