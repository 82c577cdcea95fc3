#include "readers/chn_reader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "readers/declared_size.h"
#include "readers/start_time.h"

namespace morvelt::readers {

namespace {

// Callers check the bounds; these only assemble little-endian values.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::int16_t i16(std::string_view b, std::size_t at) {
  const std::uint16_t u = u16(b, at);
  std::int16_t s = 0;
  std::memcpy(&s, &u, sizeof s);
  return s;
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 4; k-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

float f32(std::string_view b, std::size_t at) {
  const std::uint32_t bits = u32(b, at);
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr std::int16_t signature = -1;
constexpr std::int16_t trailer_linear = -101;     // offset and gain
constexpr std::int16_t trailer_quadratic = -102;  // offset, gain and quadratic term
constexpr std::size_t trailer_calibration_bytes = 4 + 3 * 4;
constexpr std::size_t chn_trailer_bytes = 512;

bool trailer_at(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) return false;
  const std::int16_t record = i16(b, at);
  return record == trailer_linear || record == trailer_quadratic;
}

// The channels the file holds: as the header says when a trailer or the
// end of the file follows them there; otherwise up to a trailer that ends
// the file, or to the end, where bytes short of a count are left over.
struct Held {
  std::size_t channels = 0;
  std::size_t left_over = 0;
};

Held channels_held(std::string_view b, std::size_t declared) {
  const std::size_t end = chn_header_bytes + 4 * declared;
  if (end == b.size() || (end < b.size() && trailer_at(b, end))) return {declared, 0};
  std::size_t data_bytes = b.size() - chn_header_bytes;
  if (b.size() >= chn_header_bytes + chn_trailer_bytes &&
      trailer_at(b, b.size() - chn_trailer_bytes)) {
    data_bytes -= chn_trailer_bytes;
  }
  if (data_bytes / 4 > max_channels) {
    throw ReadError("the CHN data hold more than " + std::to_string(max_channels) + " channels");
  }
  return {data_bytes / 4, data_bytes % 4};
}

}  // namespace

bool looks_like_chn(std::string_view content) {
  return content.size() >= 2 && i16(content, 0) == signature;
}

Spectrum read_chn(std::string_view content) {
  if (content.empty()) throw ReadError("file is empty");
  if (content.size() < chn_header_bytes) {
    throw ReadError("truncated CHN header: " + std::to_string(content.size()) + " of " +
                    std::to_string(chn_header_bytes) + " bytes");
  }
  if (i16(content, 0) != signature) {
    throw ReadError("byte 0: not a CHN file (the first two bytes are not the int16 -1)");
  }
  Spectrum spectrum;
  spectrum.format = "chn";
  spectrum.first_channel = u16(content, 28);
  // Real and live time in ticks of 20 ms.
  spectrum.real_time = static_cast<double>(u32(content, 8)) / 50.0;
  spectrum.live_time = static_cast<double>(u32(content, 12)) / 50.0;
  // The start: "17Sep121" at byte 16, "1341" at 24, the seconds "07" at 6.
  if (const std::optional<std::string> start =
          start_time_from_chn(content.substr(16, 8), content.substr(24, 4), content.substr(6, 2))) {
    spectrum.start_time = *start;
  }
  const std::size_t declared = u16(content, 30);
  const Held held = channels_held(content, declared);
  const std::size_t channels = held.channels;
  if (channels == 0) {
    throw ReadError("no channels: the header declares " + std::to_string(declared) +
                    " and the file holds none");
  }
  settle_declared_size(spectrum, "the CHN header", declared, channels);
  if (held.left_over != 0) {
    warn(spectrum,
         "ignoring the last " + std::to_string(held.left_over) + " bytes, too few for a count");
  }
  const std::size_t data_end = chn_header_bytes + 4 * channels;
  spectrum.counts.resize(channels);
  for (std::size_t i = 0; i < channels; ++i) {
    spectrum.counts[i] = static_cast<double>(u32(content, chn_header_bytes + 4 * i));
  }
  if (content.size() >= data_end + trailer_calibration_bytes) {
    const std::int16_t record = i16(content, data_end);
    if (record == trailer_linear || record == trailer_quadratic) {
      EnergyCalibration cal;
      const std::size_t terms = record == trailer_quadratic ? 3 : 2;
      for (std::size_t k = 0; k < terms; ++k) {
        cal.coefficients.push_back(static_cast<double>(f32(content, data_end + 4 + 4 * k)));
      }
      if (cal.usable()) {
        spectrum.energy = cal;
        spectrum.energy_source = "CHN trailer";
      }
    }
  }
  return spectrum;
}

}  // namespace morvelt::readers
