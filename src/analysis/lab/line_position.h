// Where a calibration places a peak: the maximum of its fitted shape.
#ifndef MORVELT_ANALYSIS_LAB_LINE_POSITION_H
#define MORVELT_ANALYSIS_LAB_LINE_POSITION_H

#include <cstddef>

#include "morvelt/analysis.hpp"

namespace morvelt::analysis::lab {

struct LinePosition {
  double position;  // the file's channel numbering
  double sd;        // its standard deviation
};

// The channel of the maximum of peak `peak`'s fitted shape (its mode), with
// the s.d. of locating that shape on the counts it was fitted to. A fit may
// split a semiconductor's peak between its Gaussian and its low-energy tail
// in many ways that fit the counts equally well, and the Gaussian's centre
// moves with the split; the maximum is where the counts put it whatever the
// split. Without a fitted shape to read (an unfitted peak, a maximum at the
// region's edge) or where another peak lies within two FWHM (the maximum is
// the blend's), the search's position and s.d.
LinePosition peak_mode(const Analysis& analysis, std::size_t peak);

}  // namespace morvelt::analysis::lab

#endif  // MORVELT_ANALYSIS_LAB_LINE_POSITION_H
