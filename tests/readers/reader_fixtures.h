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
    // The trailer is 512 bytes in all.
    b += std::string(512 - 4 - 4 * energy.size(), '\0');
  }
  return b;
}

inline void put_u32(std::string& bytes, std::size_t at, unsigned value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
}

inline void put_u16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

inline void put_f32(std::string& bytes, std::size_t at, float value) {
  unsigned bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_u32(bytes, at, bits);
}

inline void put_u64(std::string& bytes, std::size_t at, unsigned long long value) {
  for (std::size_t k = 0; k < 8; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xff);
}

// ORTEC SPC: header record, calibration record (2), spectrum from record 3.
inline std::string spc_bytes(const std::vector<unsigned>& counts, int first_channel = 0,
                             const std::vector<float>& energy = {}, float real = 0.0f,
                             float live = 0.0f) {
  const std::size_t records = 2 + (4 * counts.size() + 127) / 128;
  std::string b(128 * records, '\0');
  put_u16(b, 0, 1);
  put_u16(b, 2, 1);
  put_u16(b, 34, 2);
  put_u16(b, 60, 3);
  put_u16(b, 62, static_cast<unsigned>(records - 2));
  put_u16(b, 64, static_cast<unsigned>(counts.size()));
  put_u16(b, 66, static_cast<unsigned>(first_channel));
  put_f32(b, 90, real);
  put_f32(b, 94, live);
  for (std::size_t k = 0; k < energy.size(); ++k) put_f32(b, 128 + 20 + 4 * k, energy[k]);
  for (std::size_t i = 0; i < counts.size(); ++i) put_u32(b, 256 + 4 * i, counts[i]);
  return b;
}

// Sandia PCF: a file header record and `spectra` copies of one spectrum.
// energy: offset, gain, quadratic, cubic, low-energy term.
inline std::string pcf_bytes(const std::vector<float>& counts, const std::vector<float>& energy,
                             float live = 0.0f, float real = 0.0f, int spectra = 1) {
  const std::size_t per = 1 + (4 * counts.size() + 255) / 256;
  std::string b(256, ' ');
  put_u16(b, 0, static_cast<unsigned>(per));
  for (int s = 0; s < spectra; ++s) {
    std::string record(256 * per, '\0');
    record.replace(0, 7, "fixture");
    put_f32(record, 204, live);
    put_f32(record, 208, real);
    for (std::size_t k = 0; k < energy.size(); ++k) put_f32(record, 224 + 4 * k, energy[k]);
    put_u32(record, 252, static_cast<unsigned>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i) put_f32(record, 256 + 4 * i, counts[i]);
    b += record;
  }
  return b;
}

// Canberra CNF: a directory of an acquisition block (at 0x200) and a
// spectrum block (at 0x800), times as CAM durations, the calibration in
// PDP-11 floats.
inline std::string cnf_bytes(const std::vector<unsigned>& counts, const std::vector<float>& energy,
                             double live, double real) {
  std::string b(0xA00 + 4 * counts.size(), '\0');
  put_u32(b, 0x70, 0x12000);
  put_u32(b, 0x70 + 10, 0x200);
  put_u32(b, 0xA0, 0x12005);
  put_u32(b, 0xA0 + 10, 0x800);
  put_u16(b, 0x200 + 0x22, 0x100);  // parameters at 0x330
  put_u16(b, 0x200 + 0x24, 0x40);   // times at 0x270
  for (std::size_t k = 0; k < energy.size(); ++k) {
    unsigned bits = 0;
    const float scaled = energy[k] * 4.0f;
    std::memcpy(&bits, &scaled, sizeof bits);
    put_u32(b, 0x330 + 0x44 + 4 * k, (bits >> 16) | (bits << 16));
  }
  put_u64(b, 0x270 + 0x09, static_cast<unsigned long long>(-static_cast<long long>(real * 1e7)));
  put_u64(b, 0x270 + 0x11, static_cast<unsigned long long>(-static_cast<long long>(live * 1e7)));
  put_u16(b, 0x800 + 0x28, 0x1D0);  // counts at 0xA00
  put_u16(b, 0x800 + 0x2A, static_cast<unsigned>(counts.size()));
  for (std::size_t i = 0; i < counts.size(); ++i) put_u32(b, 0xA00 + 4 * i, counts[i]);
  return b;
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
