// Picks the reader for a file: by its content first (the CHN signature, XML,
// a leading "$" section), then by its extension, else plain text.
#ifndef MORVELT_TOOLS_DETECT_H
#define MORVELT_TOOLS_DETECT_H

#include <string>
#include <string_view>

#include "readers/spectrum.h"

namespace morvelt::tools {

enum class Format { text, spe, chn, n42 };

const char* format_name(Format format);

Format detect_format(std::string_view content, std::string_view path);

struct ReadOptions {
  std::string detector;  // N42 only; ignored for other formats
};

Spectrum read_spectrum(std::string_view content, std::string_view path,
                       const ReadOptions& options = {});

// Reads the whole file (refusing files over kMaxFileBytes) and parses it.
// Throws ReadError; the message does not repeat the path.
Spectrum read_spectrum_file(const std::string& path, const ReadOptions& options = {});

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_DETECT_H
