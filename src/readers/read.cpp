#include "readers/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "readers/amptek_reader.h"
#include "readers/chn_reader.h"
#include "readers/cnf_reader.h"
#include "readers/iec_reader.h"
#include "readers/n42_reader.h"
#include "readers/pcf_reader.h"
#include "readers/spc_reader.h"
#include "readers/spc_text_reader.h"
#include "readers/spe_reader.h"
#include "readers/text_reader.h"
#include "readers/text_scan.h"

namespace morvelt::readers {

namespace {

// Files are read as bytes on every system: Windows' C runtime would
// otherwise turn CR LF into LF and stop at a Ctrl-Z byte (CHN data).
#ifdef _WIN32
constexpr int open_flags = O_RDONLY | O_BINARY;
bool is_socket(unsigned /*mode*/) { return false; }
void set_binary(int fd) { (void)_setmode(fd, _O_BINARY); }
#else
// Non-blocking, so that opening a FIFO without a writer returns at once
// and is refused below instead of waiting for ever.
constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
bool is_socket(mode_t mode) { return S_ISSOCK(mode); }
void set_binary(int /*fd*/) {}
#endif

std::string lower_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The file's text after a UTF-8 mark and the invisible characters that
// lead it; UTF-16's zero bytes dropped from the look (XML in UTF-16 is
// read; the text formats then say they cannot read it).
std::string leading_text(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  const std::size_t look = std::min<std::size_t>(content.size(), 4096);
  std::string text;
  for (std::size_t i = 0; i < look; ++i) {
    const auto u = static_cast<unsigned char>(content[i]);
    const bool utf16_mark = i < 2 && (u == 0xFF || u == 0xFE);
    if (content[i] != '\0' && !utf16_mark) text += content[i];
  }
  return std::string(trim(text));
}

bool utf16(std::string_view content) {
  const auto byte = [&](std::size_t i) {
    return i < content.size() ? static_cast<unsigned char>(content[i]) : 0x100u;
  };
  return (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
         (content.size() >= 4 && ((byte(1) == 0 && byte(3) == 0 && byte(0) != 0) ||
                                  (byte(0) == 0 && byte(2) == 0 && byte(1) != 0)));
}

// Markup a document starts with: a declaration, a comment, a doctype or an
// element name.
bool starts_xml(std::string_view text) {
  if (text.size() < 2 || text[0] != '<') return false;
  const char c = text[1];
  return c == '?' || c == '!' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string too_large() {
  return "more than the " + std::to_string(max_file_bytes) + " bytes accepted";
}

// Reads to the end, refusing more than max_file_bytes; expected sizes the
// first allocation.
std::string read_all(int fd, std::size_t expected) {
  std::string content;
  content.resize(std::min(expected, max_file_bytes) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > max_file_bytes) throw ReadError(too_large());
      content.resize(std::min(std::max<std::size_t>(2 * used, 1 << 16), max_file_bytes + 1));
    }
    const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ReadError(std::string("cannot read: ") + std::strerror(errno));
    }
    used += static_cast<std::size_t>(got);
  }
  if (used > max_file_bytes) throw ReadError(too_large());
  content.resize(used);
  return content;
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "not a regular file (a pipe); use '-' to read standard input";
  if (S_ISCHR(mode)) return "not a regular file (a character device)";
  if (S_ISBLK(mode)) return "not a regular file (a block device)";
  if (is_socket(mode)) return "not a regular file (a socket)";
  return "not a regular file";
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
    case Format::mca:
      return "mca";
    case Format::iec:
      return "iec";
    case Format::pcf:
      return "pcf";
    case Format::spc:
    case Format::spc_text:
      return "spc";
    case Format::cnf:
      return "cnf";
    case Format::unknown:
      return "unknown";
  }
  return "text";
}

const char* formats_read() {
  return "plain text (counts, with channels and/or energies), SPE, CHN, N42, "
         "Amptek MCA, IEC 61455, Sandia PCF, ORTEC SPC (binary) and SPC text, Canberra CNF";
}

std::optional<EnergyChoice> parse_energy_choice(std::string_view name) {
  for (EnergyChoice c : {EnergyChoice::automatic, EnergyChoice::ener_fit, EnergyChoice::mca_cal,
                         EnergyChoice::none}) {
    if (name == energy_choice_name(c)) return c;
  }
  return std::nullopt;
}

const char* energy_choice_name(EnergyChoice choice) {
  switch (choice) {
    case EnergyChoice::automatic:
      return "auto";
    case EnergyChoice::ener_fit:
      return "ener_fit";
    case EnergyChoice::mca_cal:
      return "mca_cal";
    case EnergyChoice::none:
      return "none";
  }
  return "auto";
}

Format detect_format(std::string_view content, std::string_view path) {
  // Binary signatures first: a text file holds no NUL, which each of them
  // does.
  if (looks_like_chn(content)) return Format::chn;
  if (looks_like_cnf(content)) return Format::cnf;
  if (looks_like_spc(content)) return Format::spc;
  if (looks_like_pcf(content)) return Format::pcf;
  const std::string start = leading_text(content);
  if (looks_like_amptek(start)) return Format::mca;
  if (starts_xml(start)) return Format::n42;
  if (!start.empty() && start[0] == '$') return Format::spe;
  if (looks_like_spc_text(start)) return Format::spc_text;
  if (looks_like_iec(start)) return Format::iec;
  const std::string ext = lower_extension(path);
  if (ext == "chn") return Format::chn;
  if (ext == "spe") return Format::spe;
  if (ext == "n42" || ext == "xml") return Format::n42;
  if (ext == "mca") return Format::mca;
  if (ext == "iec") return Format::iec;
  if (ext == "pcf") return Format::pcf;
  if (ext == "spc") return Format::spc;
  if (ext == "cnf") return Format::cnf;
  // Binary data (a NUL near the start, not UTF-16) is no text format.
  const std::string_view head = content.substr(0, 4096);
  if (!utf16(content) && head.find('\0') != std::string_view::npos) return Format::unknown;
  if (!start.empty() && start[0] == '<') return Format::unknown;
  return Format::text;
}

namespace {

// text, SPE and CHN read from a view; N42 may parse the owned buffer.
template <class ReadN42>
Spectrum read_detected(std::string_view content, std::string_view path, const ReadOptions& options,
                       ReadN42 read_xml) {
  Spectrum spectrum;
  switch (detect_format(content, path)) {
    case Format::chn:
      spectrum = read_chn(content);
      break;
    case Format::spe:
      spectrum = read_spe(content, options.energy);
      break;
    case Format::n42:
      spectrum = read_xml();
      break;
    case Format::text:
      spectrum = read_text(content);
      break;
    case Format::mca:
      spectrum = read_amptek(content);
      break;
    case Format::iec:
      spectrum = read_iec(content);
      break;
    case Format::pcf:
      spectrum = read_pcf(content, options.detector);
      break;
    case Format::spc:
      spectrum = read_spc(content);
      break;
    case Format::spc_text:
      spectrum = read_spc_text(content);
      break;
    case Format::cnf:
      spectrum = read_cnf(content);
      break;
    case Format::unknown:
      throw ReadError(std::string("not a spectrum format that is read; the formats read are ") +
                      formats_read());
  }
  if (options.energy == EnergyChoice::none) {
    spectrum.energy.reset();
    spectrum.energy_source.clear();
  }
  return spectrum;
}

}  // namespace

Spectrum read_spectrum(std::string_view content, std::string_view path,
                       const ReadOptions& options) {
  return read_detected(content, path, options, [&] { return read_n42(content, options.detector); });
}

Spectrum read_spectrum_buffer(std::string& content, std::string_view path,
                              const ReadOptions& options) {
  return read_detected(content, path, options,
                       [&] { return read_n42_in_place(content, options.detector); });
}

bool names_standard_input(std::string_view path) { return path == "-" || path == "/dev/stdin"; }

Spectrum read_spectrum_file(const std::string& path, const ReadOptions& options) {
  if (names_standard_input(path)) {
    set_binary(STDIN_FILENO);
    std::string content = read_all(STDIN_FILENO, 0);
    return read_spectrum_buffer(content, path, options);
  }
  const Descriptor fd(::open(path.c_str(), open_flags));
  if (fd.get() < 0) throw ReadError(std::string("cannot open: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    throw ReadError(std::string("cannot read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw ReadError(kind_of(info.st_mode));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_file_bytes) {
    throw ReadError("file has " + std::to_string(size) + " bytes, " + too_large());
  }
  std::string content = read_all(fd.get(), static_cast<std::size_t>(size));
  return read_spectrum_buffer(content, path, options);
}

}  // namespace morvelt::readers
