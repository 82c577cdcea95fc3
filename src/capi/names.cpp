// The interface's version and the names of its flags and width sources,
// the layer's own.
#include "morvelt/analysis.hpp"
#include "morvelt_analysis.h"

// The header's numbers are the layer's enumerators.
static_assert(MORVELT_FLAG_EDGE == static_cast<int>(morvelt::Flag::edge) &&
              MORVELT_FLAG_STEP == static_cast<int>(morvelt::Flag::step) &&
              MORVELT_FLAG_UNSEARCHED == static_cast<int>(morvelt::Flag::unsearched) &&
              morvelt::flag_count == 4);
static_assert(MORVELT_SOURCE_FILE_CALIBRATION ==
                  static_cast<int>(morvelt::WidthSource::file_calibration) &&
              MORVELT_SOURCE_ESTIMATED == static_cast<int>(morvelt::WidthSource::estimated) &&
              MORVELT_SOURCE_LIBRARY_RESOLUTION ==
                  static_cast<int>(morvelt::WidthSource::library_resolution) &&
              MORVELT_SOURCE_FITTED == static_cast<int>(morvelt::WidthSource::fitted));

int32_t morvelt_analysis_version(void) { return MORVELT_ANALYSIS_VERSION; }

const char* morvelt_flag_name(int32_t flag) {
  if (flag < 0 || flag >= morvelt::flag_count) return nullptr;
  return morvelt::flag_name(static_cast<morvelt::Flag>(flag));
}

const char* morvelt_width_source_name(int32_t source) {
  if (source < MORVELT_SOURCE_FWHM || source > MORVELT_SOURCE_FITTED) return nullptr;
  return morvelt::width_source_name(static_cast<morvelt::WidthSource>(source));
}
