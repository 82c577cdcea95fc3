#include "readers/detect.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "readers/chn_reader.h"
#include "readers/lines.h"
#include "readers/n42_reader.h"
#include "readers/spe_reader.h"
#include "readers/text_reader.h"

namespace morvelt::tools {

namespace {

std::string lower_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string_view skip_bom_and_space(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return trim(s);
}

}  // namespace

const char* format_name(Format format) {
  switch (format) {
    case Format::text:
      return "text";
    case Format::spe:
      return "spe";
    case Format::chn:
      return "chn";
    case Format::n42:
      return "n42";
  }
  return "text";
}

Format detect_format(std::string_view content, std::string_view path) {
  if (looks_like_chn(content)) return Format::chn;
  const std::string_view start = skip_bom_and_space(content.substr(0, 4096));
  if (!start.empty() && start[0] == '<') return Format::n42;
  if (!start.empty() && start[0] == '$') return Format::spe;
  const std::string ext = lower_extension(path);
  if (ext == "chn") return Format::chn;
  if (ext == "spe") return Format::spe;
  if (ext == "n42" || ext == "xml") return Format::n42;
  return Format::text;
}

Spectrum read_spectrum(std::string_view content, std::string_view path,
                       const ReadOptions& options) {
  switch (detect_format(content, path)) {
    case Format::chn:
      return read_chn(content);
    case Format::spe:
      return read_spe(content);
    case Format::n42:
      return read_n42(content, options.detector);
    case Format::text:
      break;
  }
  return read_text(content);
}

Spectrum read_spectrum_file(const std::string& path, const ReadOptions& options) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw ReadError("is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadError(std::string("cannot open: ") + std::strerror(errno));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw ReadError("cannot read: not a regular file");
  if (static_cast<std::uint64_t>(size) > kMaxFileBytes) {
    throw ReadError("file has " + std::to_string(size) + " bytes, more than the " +
                    std::to_string(kMaxFileBytes) + " accepted");
  }
  in.seekg(0, std::ios::beg);
  std::string content(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(content.data(), size)) throw ReadError("cannot read the file");
  return read_spectrum(content, path, options);
}

}  // namespace morvelt::tools
