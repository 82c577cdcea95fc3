#include "readers/cnf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "readers/bytes.h"
#include "readers/calibration_terms.h"
#include "readers/declared_size.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr std::size_t directory_at = 0x70;
constexpr std::size_t entry_bytes = 0x30;
constexpr std::size_t block_header_bytes = 0x30;
constexpr std::uint32_t block_family = 0x00012000;
constexpr std::uint32_t acquisition_block = 0x00012000;
constexpr std::uint32_t spectrum_block = 0x00012005;
constexpr std::size_t parameters_pointer = 0x22;
constexpr std::size_t times_pointer = 0x24;
constexpr std::size_t data_pointer = 0x28;
constexpr std::size_t channels_field = 0x2a;
constexpr std::size_t energy_in_parameters = 0x44;
constexpr std::size_t energy_terms = 4;
constexpr std::size_t real_time_in_times = 0x09;
constexpr std::size_t live_time_in_times = 0x11;
constexpr int cnf_first_channel = 1;

// A PDP-11 single: the IEEE bits with the two 16-bit halves swapped, and
// an exponent bias of 128 instead of 126 (a factor of 4).
double pdp11_float(std::string_view bytes, std::size_t at) {
  const std::uint32_t raw = le_u32(bytes, at);
  const std::uint32_t swapped = (raw >> 16) | (raw << 16);
  return static_cast<double>(bits_as<float>(swapped)) / 4.0;
}

// A CAM duration: minus the time in ticks of 100 ns.
std::optional<double> cam_duration(std::string_view bytes, std::size_t at) {
  if (!fits(bytes, at, 8)) return std::nullopt;
  const std::int64_t ticks = le_i64(bytes, at);
  if (ticks > 0 || ticks == INT64_MIN) return std::nullopt;
  return static_cast<double>(-ticks) / 1e7;
}

struct Block {
  std::size_t at = 0;
  bool found = false;
};

// The first block of the type, and how many there are.
Block find_block(std::string_view bytes, std::uint32_t type, std::size_t& count) {
  Block first;
  count = 0;
  for (std::size_t e = directory_at; fits(bytes, e, entry_bytes); e += entry_bytes) {
    const std::uint32_t id = le_u32(bytes, e);
    if (id == 0) break;
    if (id != type) continue;
    ++count;
    if (!first.found) first = {le_u32(bytes, e + 10), true};
  }
  return first;
}

// Offset of a section: the block's start, its header and the pointer.
std::size_t section(std::string_view bytes, std::size_t block, std::size_t pointer) {
  return block + block_header_bytes + le_u16(bytes, block + pointer);
}

}  // namespace

bool looks_like_cnf(std::string_view bytes) {
  return fits(bytes, directory_at, entry_bytes) &&
         (le_u32(bytes, directory_at) & 0xFFFFFF00u) == block_family;
}

Spectrum read_cnf(std::string_view bytes) {
  if (bytes.empty()) throw ReadError("file is empty");
  if (!looks_like_cnf(bytes)) {
    throw ReadError("byte 112: not a CNF file (no CAM block directory)");
  }
  Spectrum spectrum;
  spectrum.format = "cnf";
  std::size_t spectra = 0;
  const Block data_block = find_block(bytes, spectrum_block, spectra);
  if (!data_block.found) throw ReadError("no spectrum block (0x12005) in the CAM directory");
  if (!fits(bytes, data_block.at, block_header_bytes)) {
    throw ReadError("the spectrum block at byte " + std::to_string(data_block.at) +
                    " is past the end of the file");
  }
  if (spectra > 1) {
    warn(spectrum, "the file holds " + std::to_string(spectra) + " spectra; the first is read");
  }
  const std::size_t data = section(bytes, data_block.at, data_pointer);
  const std::size_t declared = le_u16(bytes, data_block.at + channels_field);
  const std::size_t held = data < bytes.size() ? (bytes.size() - data) / 4 : 0;
  const std::size_t channels = std::min(declared, held);
  if (channels == 0) {
    throw ReadError("no channels: the spectrum block declares " + std::to_string(declared) +
                    " and the file holds none");
  }
  settle_declared_size(spectrum, "the CNF spectrum block", declared, channels);
  spectrum.first_channel = cnf_first_channel;
  spectrum.counts.resize(channels);
  for (std::size_t i = 0; i < channels; ++i) {
    spectrum.counts[i] = static_cast<double>(le_u32(bytes, data + 4 * i));
  }
  std::size_t acquisitions = 0;
  const Block acquisition = find_block(bytes, acquisition_block, acquisitions);
  if (!acquisition.found || !fits(bytes, acquisition.at, block_header_bytes)) {
    warn(spectrum, "no acquisition block: no energy calibration and no times");
    return spectrum;
  }
  const std::size_t times = section(bytes, acquisition.at, times_pointer);
  spectrum.real_time = cam_duration(bytes, times + real_time_in_times);
  spectrum.live_time = cam_duration(bytes, times + live_time_in_times);
  const std::size_t parameters = section(bytes, acquisition.at, parameters_pointer);
  if (fits(bytes, parameters + energy_in_parameters, 4 * energy_terms)) {
    EnergyCalibration cal;
    for (std::size_t k = 0; k < energy_terms; ++k) {
      cal.coefficients.push_back(pdp11_float(bytes, parameters + energy_in_parameters + 4 * k));
    }
    drop_zero_terms(cal.coefficients);
    if (cal.usable()) {
      spectrum.energy = std::move(cal);
      spectrum.energy_source = "CNF acquisition parameters";
    }
  }
  return spectrum;
}

}  // namespace morvelt::readers
