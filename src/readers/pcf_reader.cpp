#include "readers/pcf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "readers/bytes.h"
#include "readers/calibration_terms.h"
#include "readers/declared_size.h"
#include "readers/numbers.h"
#include "readers/warn.h"

namespace morvelt::readers {

namespace {

constexpr std::size_t live_time_at = 204;
constexpr std::size_t real_time_at = 208;
constexpr std::size_t energy_at = 224;
constexpr std::size_t polynomial_terms = 4;
constexpr std::size_t low_energy_term_at = energy_at + 4 * polynomial_terms;
constexpr std::size_t channels_at = 252;

bool printable_header(std::string_view bytes) {
  for (std::size_t i = 2; i < pcf_record_bytes; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c != 0 && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::size_t records_per_spectrum(std::string_view bytes) {
  const std::int16_t n = le_i16(bytes, 0);
  return n >= 2 ? static_cast<std::size_t>(n) : 0;
}

// A polynomial in the fraction f = (x + 1/2) / channels of the full range
// at channel x's centre, as one in x: c_k f^k expanded with the binomial
// theorem.
EnergyCalibration in_channels(const double (&c)[polynomial_terms], double channels) {
  EnergyCalibration cal;
  cal.coefficients.assign(polynomial_terms, 0.0);
  for (std::size_t k = 0; k < polynomial_terms; ++k) {
    double binomial = 1.0;
    for (std::size_t j = 0; j <= k; ++j) {
      // c_k / N^k * C(k, j) * x^j * (1/2)^(k-j)
      const double term = c[k] / std::pow(channels, static_cast<double>(k)) * binomial *
                          std::pow(0.5, static_cast<double>(k - j));
      cal.coefficients[j] += term;
      binomial = binomial * static_cast<double>(k - j) / static_cast<double>(j + 1);
    }
  }
  drop_zero_terms(cal.coefficients);
  return cal;
}

}  // namespace

bool looks_like_pcf(std::string_view bytes) {
  if (bytes.size() < 2 * pcf_record_bytes || bytes.size() % pcf_record_bytes != 0) return false;
  const std::size_t per = records_per_spectrum(bytes);
  const std::size_t records = bytes.size() / pcf_record_bytes;
  if (per == 0 || per > records - 1 || !printable_header(bytes)) return false;
  // The first spectrum's channels fill its records but the last one.
  const std::size_t header = (records - (records - 1) / per * per) * pcf_record_bytes;
  const std::int32_t channels = le_i32(bytes, header + channels_at);
  return channels > 0 &&
         per ==
             1 + (4 * static_cast<std::size_t>(channels) + pcf_record_bytes - 1) / pcf_record_bytes;
}

Spectrum read_pcf(std::string_view bytes, const std::string& which) {
  if (bytes.empty()) throw ReadError("file is empty");
  if (bytes.size() < 2 * pcf_record_bytes) {
    throw ReadError("a PCF file has two records of 256 bytes at least; this has " +
                    std::to_string(bytes.size()) + " bytes");
  }
  const std::size_t per = records_per_spectrum(bytes);
  if (per == 0) {
    throw ReadError("byte 0: records per spectrum " + std::to_string(le_i16(bytes, 0)) +
                    " is not 2 or more");
  }
  Spectrum spectrum;
  spectrum.format = "pcf";
  const std::size_t records = bytes.size() / pcf_record_bytes;
  if (bytes.size() % pcf_record_bytes != 0) {
    warn(spectrum, "the last " + std::to_string(bytes.size() % pcf_record_bytes) +
                       " bytes are not a whole record; ignored");
  }
  // The spectra fill the records after the file header and whatever
  // deviation pairs follow it; with fewer records than one spectrum, the
  // data decide how many channels it has.
  const std::size_t spectra = (records - 1) / per;
  const std::size_t first_record = spectra == 0 ? 1 : records - spectra * per;
  if (first_record > 1) {
    warn(spectrum, "deviation pairs (" + std::to_string(first_record - 1) +
                       " records) are not applied to the energies");
  }
  std::size_t chosen = 1;
  if (!which.empty()) {
    std::int64_t number = 0;
    if (parse_integer(which, number) != NumberStatus::ok || number < 1 ||
        static_cast<std::uint64_t>(number) > std::max<std::size_t>(spectra, 1)) {
      throw ReadError("unknown spectrum " + quoted(which) + "; the file holds spectra 1 to " +
                      std::to_string(std::max<std::size_t>(spectra, 1)));
    }
    chosen = static_cast<std::size_t>(number);
  } else if (spectra > 1) {
    warn(spectrum, "the file holds " + std::to_string(spectra) +
                       " spectra; the first is read (pick another by its number)");
  }
  const std::size_t header = (first_record + (chosen - 1) * per) * pcf_record_bytes;
  const std::int32_t declared = le_i32(bytes, header + channels_at);
  if (declared <= 0) {
    throw ReadError("byte " + std::to_string(header + channels_at) + ": the spectrum declares " +
                    std::to_string(declared) + " channels");
  }
  const std::size_t room =
      std::min(per - 1, records - header / pcf_record_bytes - 1) * pcf_record_bytes / 4;
  const std::size_t channels = std::min(static_cast<std::size_t>(declared), room);
  if (channels == 0) throw ReadError("the spectrum holds no counts");
  if (channels > max_channels) {
    throw ReadError("more than " + std::to_string(max_channels) + " channels");
  }
  settle_declared_size(spectrum, "the PCF spectrum header", static_cast<std::size_t>(declared),
                       channels);
  spectrum.counts.resize(channels);
  const std::size_t data = header + pcf_record_bytes;
  for (std::size_t i = 0; i < channels; ++i) {
    const float count = le_f32(bytes, data + 4 * i);
    if (!std::isfinite(count) || count < 0.0f) {
      throw ReadError("byte " + std::to_string(data + 4 * i) + ": count " + std::to_string(count) +
                      " of channel " + std::to_string(i) + " is negative or not finite");
    }
    spectrum.counts[i] = static_cast<double>(count);
  }
  const double live = static_cast<double>(le_f32(bytes, header + live_time_at));
  const double real = static_cast<double>(le_f32(bytes, header + real_time_at));
  if (std::isfinite(live) && live >= 0.0) spectrum.live_time = live;
  if (std::isfinite(real) && real >= 0.0) spectrum.real_time = real;
  double c[polynomial_terms] = {};
  for (std::size_t k = 0; k < polynomial_terms; ++k)
    c[k] = static_cast<double>(le_f32(bytes, header + energy_at + 4 * k));
  if (le_f32(bytes, header + low_energy_term_at) != 0.0f) {
    warn(spectrum, "ignoring the energy calibration: its low-energy term is not a polynomial");
  } else if (EnergyCalibration cal = in_channels(c, static_cast<double>(declared)); cal.usable()) {
    spectrum.energy = std::move(cal);
    spectrum.energy_source = "PCF header";
  }
  return spectrum;
}

}  // namespace morvelt::readers
