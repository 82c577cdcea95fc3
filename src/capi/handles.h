// What the C interface's opaque handles hold: the C++ layer's own values,
// never changed after they are made, so that any number of threads may
// read one handle at once.
#ifndef MORVELT_CAPI_HANDLES_H
#define MORVELT_CAPI_HANDLES_H

#include <string>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"
#include "morvelt/spectrum.hpp"
#include "morvelt_analysis.h"

struct morvelt_result {
  morvelt::Analysis analysis;
  std::string width_text;  // analysis.width.describe(), made once
  int32_t length = 0;
};

struct morvelt_correction {
  morvelt::BackgroundCorrection correction;
};

struct morvelt_file {
  morvelt::Spectrum spectrum;
};

#endif  // MORVELT_CAPI_HANDLES_H
