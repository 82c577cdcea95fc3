#include "readers/spc_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "readers/bytes.h"
#include "readers/calibration_terms.h"
#include "readers/channel_range.h"
#include "readers/declared_size.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr std::int16_t integer_counts = 1;
constexpr std::int16_t real_counts = 5;
constexpr std::size_t calibration_record_at = 34;
constexpr std::size_t spectrum_record_at = 60;
constexpr std::size_t channels_at = 64;
constexpr std::size_t first_channel_at = 66;
constexpr std::size_t real_time_at = 90;
constexpr std::size_t live_time_at = 94;
constexpr std::size_t energy_in_record = 20;
constexpr std::size_t energy_terms = 3;

// Byte offset of a record counted from 1; zero for none.
std::size_t record_offset(std::string_view bytes, std::size_t pointer_at) {
  const std::int16_t record = le_i16(bytes, pointer_at);
  return record >= 1 ? (static_cast<std::size_t>(record) - 1) * spc_record_bytes : 0;
}

}  // namespace

bool looks_like_spc(std::string_view bytes) {
  if (bytes.size() < spc_record_bytes) return false;
  const std::int16_t type = le_i16(bytes, 2);
  return le_i16(bytes, 0) == 1 && (type == integer_counts || type == real_counts);
}

Spectrum read_spc(std::string_view bytes) {
  if (bytes.empty()) throw ReadError("file is empty");
  if (bytes.size() < spc_record_bytes) {
    throw ReadError("truncated SPC header: " + std::to_string(bytes.size()) + " of " +
                    std::to_string(spc_record_bytes) + " bytes");
  }
  if (!looks_like_spc(bytes)) {
    throw ReadError("byte 0: not an SPC file (the first two words are not 1 and 1 or 5)");
  }
  Spectrum spectrum;
  spectrum.format = "spc";
  const bool real = le_i16(bytes, 2) == real_counts;
  const std::size_t data = record_offset(bytes, spectrum_record_at);
  if (data == 0 || data >= bytes.size()) {
    throw ReadError("byte " + std::to_string(spectrum_record_at) + ": the spectrum's record " +
                    std::to_string(le_i16(bytes, spectrum_record_at)) + " is not in the file");
  }
  const std::size_t declared = le_u16(bytes, channels_at);
  const std::size_t channels = std::min(declared, (bytes.size() - data) / 4);
  if (channels == 0)
    throw ReadError("no channels: the header declares " + std::to_string(declared) +
                    " and the file holds none");
  settle_declared_size(spectrum, "the SPC header", declared, channels);
  spectrum.first_channel = le_u16(bytes, first_channel_at);
  check_channel_range(spectrum.first_channel, channels);
  spectrum.counts.resize(channels);
  for (std::size_t i = 0; i < channels; ++i) {
    const std::size_t at = data + 4 * i;
    if (real) {
      const float count = le_f32(bytes, at);
      if (!std::isfinite(count) || count < 0.0f) {
        throw ReadError("byte " + std::to_string(at) + ": count of channel " + std::to_string(i) +
                        " is negative or not finite");
      }
      spectrum.counts[i] = static_cast<double>(count);
    } else {
      const std::int32_t count = le_i32(bytes, at);
      if (count < 0) {
        throw ReadError("byte " + std::to_string(at) + ": count " + std::to_string(count) +
                        " of channel " + std::to_string(i) + " is negative");
      }
      spectrum.counts[i] = static_cast<double>(count);
    }
  }
  const double real_time = static_cast<double>(le_f32(bytes, real_time_at));
  const double live_time = static_cast<double>(le_f32(bytes, live_time_at));
  if (std::isfinite(real_time) && real_time >= 0.0) spectrum.real_time = real_time;
  if (std::isfinite(live_time) && live_time >= 0.0) spectrum.live_time = live_time;
  const std::size_t calibration = record_offset(bytes, calibration_record_at);
  if (calibration != 0 && fits(bytes, calibration + energy_in_record, 4 * energy_terms)) {
    EnergyCalibration cal;
    for (std::size_t k = 0; k < energy_terms; ++k) {
      cal.coefficients.push_back(
          static_cast<double>(le_f32(bytes, calibration + energy_in_record + 4 * k)));
    }
    drop_zero_terms(cal.coefficients);
    if (cal.usable()) {
      spectrum.energy = std::move(cal);
      spectrum.energy_source = "SPC calibration record";
    }
  }
  return spectrum;
}

}  // namespace morvelt::readers
