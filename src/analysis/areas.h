// Net peak areas from the response: the response of a unit-area peak of the
// same width and position, read at the same channel, scales it. Peaks close
// enough for their responses to overlap are solved together.
#ifndef MORVELT_ANALYSIS_AREAS_H
#define MORVELT_ANALYSIS_AREAS_H

#include <vector>

#include "analysis/search_pass.h"

namespace morvelt::analysis {

struct Located {
  int channel;
  double position;
  double significance;
  double fwhm;
  const Pass* pass;  // the pass whose minimum it is
  double area = 0.0;
  double area_sd = 0.0;
};

// Fills area and area_sd of every peak; `peaks` in ascending channel order.
void estimate_areas(std::vector<Located>& peaks);

}  // namespace morvelt::analysis

#endif  // MORVELT_ANALYSIS_AREAS_H
