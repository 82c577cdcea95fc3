// ANSI N42.42 XML (the 2006 and 2011 layouts). Every Spectrum element with
// ChannelData is a candidate; its name is its detector (the Detector or
// radDetectorInformationReference attribute) or else its id. ChannelData may
// use CountedZeroes compression: a 0 followed by the number of zero channels.
// Its numbers may be split by comments, processing instructions and CDATA
// sections (each ends a number, as white space does); an element inside it
// is an error.
//
// Beside the counts: the energy and FWHM calibrations (2006: Calibration of
// Type Energy or FWHM, inside the spectrum or named by its CalibrationIDs;
// 2011: EnergyCalibration and FWHMCalibration, inside it or referenced),
// and LiveTime/RealTime (2011: LiveTimeDuration/RealTimeDuration, the real
// time on the measurement).
#ifndef MORVELT_READERS_N42_READER_H
#define MORVELT_READERS_N42_READER_H

#include <string>
#include <string_view>
#include <vector>

#include "morvelt/spectrum.hpp"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

// An empty detector picks the first spectrum; otherwise the first whose
// detector or id equals it. An unknown name is an error listing the names.
Spectrum read_n42(std::string_view content, const std::string& detector = {});

// The same, parsing the buffer in place (its bytes are overwritten), which
// saves a copy of the file.
Spectrum read_n42_in_place(std::string& buffer, const std::string& detector = {});

// The names of the spectra in the file, in document order.
std::vector<std::string> n42_spectrum_names(std::string_view content);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_N42_READER_H
