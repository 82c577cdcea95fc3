// Limits every reader enforces, so that any input under the file cap is
// read or refused in bounded memory and time.
#ifndef MORVELT_READERS_READ_LIMITS_H
#define MORVELT_READERS_READ_LIMITS_H

#include <cstddef>
#include <string>

namespace morvelt::readers {

// Files (and standard input) past this size are refused before they are
// parsed.
inline constexpr std::size_t max_file_bytes = std::size_t{256} << 20;

// Far beyond any detector's channel count, and 128 MiB of counts: a file
// that claims more is corrupt. Checked as counts are read, so a refused
// file never builds a larger vector first.
inline constexpr std::size_t max_channels = std::size_t{1} << 24;

// XML tags ('<') and attributes ('=') in an N42 file: its document tree
// costs tens of bytes for each, however short they are in the file. Real
// files have a few thousand; 100,000 spectra of seven elements (14 tags)
// each still fit.
inline constexpr std::size_t max_xml_markup = std::size_t{1} << 21;

// Every list a reader takes from a file has a cap here; past it the reader
// stops reading the list and says which list it was (list_too_long).

// Coefficients of a calibration polynomial: $ENER_FIT, $MCA_CAL, $SHAPE_CAL,
// the text format's calibration comment, N42 and every binary format's
// calibrations.
inline constexpr std::size_t max_coefficients = 16;

// Points a calibration is fitted through (N42 FWHM values, Amptek
// <<CALIBRATION>> pairs): real files have a handful.
inline constexpr std::size_t max_calibration_points = 1024;

// Warnings kept per spectrum; a file repeating one fault millions of times
// would otherwise cost more memory as messages than as data.
inline constexpr std::size_t max_warnings = 20;

// The message for a list longer than its cap, naming the list.
inline std::string list_too_long(const std::string& list, std::size_t cap) {
  return list + " has more than " + std::to_string(cap) + " values";
}

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_READ_LIMITS_H
