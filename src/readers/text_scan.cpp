#include "readers/text_scan.h"

#include <cstring>
#include <string>

#include "readers/read_error.h"

namespace morvelt::readers {

std::string_view text_body(std::string_view content) {
  const auto byte = [&](std::size_t i) {
    return i < content.size() ? static_cast<unsigned char>(content[i]) : 0x100u;
  };
  const bool utf16_mark =
      (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF);
  // ASCII written as UTF-16 without a mark: every other byte is zero.
  const bool utf16_bare = content.size() >= 4 && ((byte(1) == 0 && byte(3) == 0 && byte(0) != 0) ||
                                                  (byte(0) == 0 && byte(2) == 0 && byte(1) != 0));
  if (utf16_mark || utf16_bare) {
    throw ReadError("UTF-16 text is not supported; save the file as UTF-8 or ASCII");
  }
  const std::size_t mark = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (const void* nul = std::memchr(content.data(), '\0', content.size())) {
    const auto at = static_cast<const char*>(nul) - content.data();
    throw ReadError("byte " + std::to_string(at) + ": a NUL byte; this is not a text file");
  }
  return content.substr(mark);
}

}  // namespace morvelt::readers
