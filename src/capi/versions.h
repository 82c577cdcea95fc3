// The first version's fields of each struct: the smallest struct_size this
// library takes. Written as the end of the version's last field, so that
// appending fields later leaves them as they are.
#ifndef MORVELT_CAPI_VERSIONS_H
#define MORVELT_CAPI_VERSIONS_H

#include <cstddef>

#include "morvelt_analysis.h"

namespace morvelt::capi {

#define MORVELT_CAPI_FIELDS_END(type, field) (offsetof(type, field) + sizeof(type::field))

inline constexpr std::size_t options_v1 = MORVELT_CAPI_FIELDS_END(morvelt_options, fit);
inline constexpr std::size_t spectrum_v1 = MORVELT_CAPI_FIELDS_END(morvelt_spectrum, fwhm);
inline constexpr std::size_t read_options_v1 =
    MORVELT_CAPI_FIELDS_END(morvelt_read_options, detector);
inline constexpr std::size_t peak_v1 = MORVELT_CAPI_FIELDS_END(morvelt_peak, flag);
inline constexpr std::size_t summary_v1 =
    MORVELT_CAPI_FIELDS_END(morvelt_summary, width_fwhm_squared_terms);
inline constexpr std::size_t region_v1 = MORVELT_CAPI_FIELDS_END(morvelt_region, peak_count);
inline constexpr std::size_t correction_summary_v1 =
    MORVELT_CAPI_FIELDS_END(morvelt_correction_summary, live_time_ratio);
inline constexpr std::size_t corrected_peak_v1 =
    MORVELT_CAPI_FIELDS_END(morvelt_corrected_peak, net_rate_cps_sd);
inline constexpr std::size_t background_line_v1 =
    MORVELT_CAPI_FIELDS_END(morvelt_background_line, area_sd);

// Every double sits at a multiple of 8 bytes after fields of fixed size, so
// that the layouts need no padding that differs between ABIs (32-bit
// Windows aligns doubles to 8, 32-bit Linux to 4) and hosts in other
// languages can declare the structs field by field.
static_assert(offsetof(morvelt_options, sigma) == 8 && offsetof(morvelt_options, block_span) == 88);
static_assert(offsetof(morvelt_spectrum, live_time_s) == 24 &&
              offsetof(morvelt_spectrum, counts) == 40);
static_assert(offsetof(morvelt_peak, position) == 8 && offsetof(morvelt_peak, region) == 112);
static_assert(offsetof(morvelt_summary, width_fwhm) == 48 &&
              offsetof(morvelt_summary, width_fwhm_squared_terms) == 136);
static_assert(offsetof(morvelt_region, centre) == 16 && offsetof(morvelt_region, dof) == 56 &&
              sizeof(morvelt_region) == 72);
static_assert(offsetof(morvelt_correction_summary, live_time_ratio) == 16);
static_assert(offsetof(morvelt_corrected_peak, area) == 16);
static_assert(offsetof(morvelt_background_line, position) == 8);

#undef MORVELT_CAPI_FIELDS_END

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_VERSIONS_H
