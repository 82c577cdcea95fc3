// Reading a spectrum file of any supported format into a morvelt::Spectrum.
// The reader is picked by the content first (the binary formats' headers,
// XML, a leading "$" section, Amptek's <<PMCA SPECTRUM>>, IEC card tags, an
// SPC text key), then by the extension, else plain text; binary content
// that none of them reads is refused as a format that is not recognised.
#ifndef MORVELT_READERS_READ_H
#define MORVELT_READERS_READ_H

#include <string>
#include <string_view>

#include "morvelt/spectrum.hpp"
#include "readers/energy_choice.h"
#include "readers/read_error.h"
#include "readers/read_limits.h"

namespace morvelt::readers {

enum class Format { text, spe, chn, n42, mca, iec, pcf, spc, spc_text, cnf, unknown };

// The name Spectrum::format holds ("spc" for both SPC forms).
const char* format_name(Format format);

// The formats that are read, for messages: "plain text (one or two
// columns), SPE, CHN, N42, ...".
const char* formats_read();

Format detect_format(std::string_view content, std::string_view path);

struct ReadOptions {
  // Which spectrum of a file that holds several; empty picks the first.
  // N42: its detector or id; PCF: its number from 1.
  std::string detector;
  EnergyChoice energy = EnergyChoice::automatic;
};

// Parses content already in memory; path only helps pick the format.
Spectrum read_spectrum(std::string_view content, std::string_view path,
                       const ReadOptions& options = {});

// The same for content the caller hands over: it may be overwritten (N42 is
// parsed in place), which saves a copy of the file.
Spectrum read_spectrum_buffer(std::string& content, std::string_view path,
                              const ReadOptions& options = {});

// The names that stand for standard input, "-" and "/dev/stdin": known here
// alone, so the tool's checks and the readers cannot disagree.
bool names_standard_input(std::string_view path);

// Reads a regular file, or standard input (names_standard_input), up to
// max_file_bytes, and parses it. Throws ReadError; the message does not
// repeat the path.
Spectrum read_spectrum_file(const std::string& path, const ReadOptions& options = {});

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_READ_H
