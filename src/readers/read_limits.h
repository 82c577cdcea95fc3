// Limits every reader enforces, so that any input under the file cap is
// read or refused in bounded memory and time.
#ifndef MORVELT_READERS_READ_LIMITS_H
#define MORVELT_READERS_READ_LIMITS_H

#include <cstddef>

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

// Coefficients of a calibration polynomial.
inline constexpr std::size_t max_coefficients = 16;

// Warnings kept per spectrum; a file repeating one fault millions of times
// would otherwise cost more memory as messages than as data.
inline constexpr std::size_t max_warnings = 20;

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_READ_LIMITS_H
