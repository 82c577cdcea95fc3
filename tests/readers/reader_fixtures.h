// Small inputs built in code for the reader tests.
#ifndef MORVELT_TESTS_READER_FIXTURES_H
#define MORVELT_TESTS_READER_FIXTURES_H

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "readers/read_error.h"
#include "support/scratch_dir.h"

namespace morvelt::readers {

// Little-endian CHN bytes: header, counts, and optionally the trailer's
// record type and energy coefficients.
inline std::string chn_bytes(const std::vector<unsigned>& counts, int offset = 0,
                             int trailer_type = 0, const std::vector<float>& energy = {}) {
  std::string b(32, '\0');
  b[0] = '\xff';
  b[1] = '\xff';
  b[28] = static_cast<char>(offset & 0xff);
  b[29] = static_cast<char>((offset >> 8) & 0xff);
  b[30] = static_cast<char>(counts.size() & 0xff);
  b[31] = static_cast<char>((counts.size() >> 8) & 0xff);
  auto put32 = [&](unsigned v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xff);
  };
  for (unsigned c : counts) put32(c);
  if (trailer_type != 0) {
    const auto t = static_cast<unsigned>(trailer_type) & 0xffffu;
    b += static_cast<char>(t & 0xff);
    b += static_cast<char>(t >> 8);
    b += std::string(2, '\0');
    for (float f : energy) {
      unsigned bits = 0;
      static_assert(sizeof bits == sizeof f);
      std::memcpy(&bits, &f, sizeof f);
      put32(bits);
    }
    b += std::string(500, '\0');
  }
  return b;
}

inline void put_u32(std::string& bytes, std::size_t at, unsigned value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
}

// The ReadError's message, or "(no error)".
inline std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const ReadError& e) {
    return e.what();
  }
  return "(no error)";
}

using ScratchDir = morvelt_test::ScratchDir;

}  // namespace morvelt::readers

#endif  // MORVELT_TESTS_READER_FIXTURES_H
