#include "capi/peak_row.h"

#include <limits>

namespace morvelt::capi {

namespace {

constexpr double not_measured = std::numeric_limits<double>::quiet_NaN();

}  // namespace

morvelt_peak peak_row(const morvelt_result& result, const Peak& peak) {
  morvelt_peak row{};
  row.struct_size = sizeof(morvelt_peak);
  row.channel = peak.channel;
  row.position = peak.position;
  row.position_sd = not_measured;
  row.energy_kev = peak.energy;
  row.fwhm = peak.fwhm;
  row.fwhm_sd = not_measured;
  row.fwhm_kev = not_measured;
  row.area = peak.area;
  row.area_sd = peak.area_sd;
  row.rate_cps = result.live_time_s > 0.0 ? peak.area / result.live_time_s : not_measured;
  row.rate_cps_sd = result.live_time_s > 0.0 ? peak.area_sd / result.live_time_s : not_measured;
  row.significance = -peak.significance;
  row.response_sd = peak.significance;
  row.chi2_reduced = not_measured;
  row.region = -1;
  row.flag = static_cast<int32_t>(peak.flag);
  return row;
}

}  // namespace morvelt::capi
