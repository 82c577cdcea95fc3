// A spectrum as an SPE text file: the sections the project's SPE reader
// takes ($SPEC_ID, $DATE_MEA, $MEAS_TIM, $DATA, $ENER_FIT, $MCA_CAL,
// $SHAPE_CAL), every number written so that it reads back to the same double
// and the start time so that it reads back to the same text.
#ifndef MORVELT_WRITERS_SPE_WRITER_H
#define MORVELT_WRITERS_SPE_WRITER_H

#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt/spectrum.hpp"

namespace morvelt::writers {

// What the spectrum does not say and the file should.
struct SpeHeader {
  std::string spec_id;  // one line describing the spectrum; control characters become spaces
};

// The text of the file, and what of the spectrum it could not hold (one
// line each: a width calibration in keV, a lone live or real time, a start
// time's zone).
struct SpeText {
  std::string text;
  std::vector<std::string> left_out;
};

// A spectrum SPE cannot hold: no counts, a count that is negative or not
// finite, a first channel below 0.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $ENER_FIT holds an offset and a gain, so it is written for a straight
// line only; $MCA_CAL holds every term. $MEAS_TIM needs both times.
// $DATE_MEA is the spectrum's start_time as "mm/dd/yyyy hh:mm:ss" (its
// fraction of a second kept; SPE has no zone, so a zone is left out).
SpeText spe_text(const Spectrum& spectrum, const SpeHeader& header);

}  // namespace morvelt::writers

#endif  // MORVELT_WRITERS_SPE_WRITER_H
