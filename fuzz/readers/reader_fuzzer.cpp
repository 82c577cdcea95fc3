// Any bytes into one spectrum reader, chosen at build time by
// MORVELT_FUZZ_READER (text, spe, chn, n42, mca, iec, pcf, spc, spc_text,
// cnf or any, the last through format detection). The reader returns a spectrum or throws
// ReadError, nothing else, and what it returns holds what every reader promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "readers/amptek_reader.h"
#include "readers/chn_reader.h"
#include "readers/cnf_reader.h"
#include "readers/iec_reader.h"
#include "readers/n42_reader.h"
#include "readers/pcf_reader.h"
#include "readers/read.h"
#include "readers/spc_reader.h"
#include "readers/spc_text_reader.h"
#include "readers/spe_reader.h"
#include "readers/text_reader.h"
#include "readers/width_check.h"

namespace {

using morvelt::readers::EnergyChoice;

void require(bool promise) {
  if (!promise) std::abort();
}

bool finite_polynomial(const std::vector<double>& c) {
  for (double v : c) {
    if (!std::isfinite(v)) return false;
  }
  return !c.empty() && c.size() <= morvelt::readers::max_coefficients;
}

void check(const morvelt::Spectrum& s) {
  require(!s.counts.empty() && s.counts.size() <= morvelt::readers::max_channels);
  for (double c : s.counts) require(std::isfinite(c) && c >= 0.0);
  require(s.first_channel >= 0);
  // first_channel + length is an int.
  require(static_cast<std::uint64_t>(s.first_channel) + s.counts.size() <= INT32_MAX);
  require(s.energy.has_value() == !s.energy_source.empty());
  if (s.energy) require(s.energy->usable());
  if (s.fwhm) {
    require(finite_polynomial(s.fwhm->coefficients));
    require(morvelt::readers::width_problem(*s.fwhm).empty());
  }
  for (const auto& t : {s.live_time, s.real_time}) {
    if (t) require(std::isfinite(*t) && *t >= 0.0);
  }
  require(s.warnings.size() <= morvelt::readers::max_warnings + 1);
  bool known = false;
  for (const char* name : {"text", "spe", "chn", "n42", "mca", "iec", "pcf", "spc", "cnf"}) {
    known = known || s.format == name;
  }
  require(known);
}

template <class Read>
void expect_spectrum_or_read_error(Read read) {
  try {
    check(read());
  } catch (const morvelt::readers::ReadError& e) {
    // One line, as callers print it after the file name.
    require(std::string_view(e.what()).find('\n') == std::string_view::npos);
  }
}

#define MORVELT_READER_IS(name) (std::string_view(MORVELT_FUZZ_READER) == #name)
static_assert(MORVELT_READER_IS(text) || MORVELT_READER_IS(spe) || MORVELT_READER_IS(chn) ||
                  MORVELT_READER_IS(n42) || MORVELT_READER_IS(mca) || MORVELT_READER_IS(iec) ||
                  MORVELT_READER_IS(pcf) || MORVELT_READER_IS(spc) || MORVELT_READER_IS(spc_text) ||
                  MORVELT_READER_IS(cnf) || MORVELT_READER_IS(any),
              "MORVELT_FUZZ_READER: text, spe, chn, n42, mca, iec, pcf, spc, spc_text, cnf or any");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace r = morvelt::readers;
  if constexpr (MORVELT_READER_IS(text)) {
    expect_spectrum_or_read_error([&] { return r::read_text(bytes); });
  } else if constexpr (MORVELT_READER_IS(spe)) {
    for (EnergyChoice choice : {EnergyChoice::automatic, EnergyChoice::ener_fit,
                                EnergyChoice::mca_cal, EnergyChoice::none}) {
      expect_spectrum_or_read_error([&] { return r::read_spe(bytes, choice); });
    }
  } else if constexpr (MORVELT_READER_IS(chn)) {
    expect_spectrum_or_read_error([&] { return r::read_chn(bytes); });
  } else if constexpr (MORVELT_READER_IS(n42)) {
    expect_spectrum_or_read_error([&] { return r::read_n42(bytes); });
    // A few spectra by name; each read parses the whole file again.
    std::vector<std::string> names;
    try {
      names = r::n42_spectrum_names(bytes);
    } catch (const r::ReadError&) {
    }
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
      expect_spectrum_or_read_error([&] { return r::read_n42(bytes, names[i]); });
    }
    if (!names.empty()) {
      expect_spectrum_or_read_error([&] { return r::read_n42(bytes, "\x01 not a name"); });
    }
  } else if constexpr (MORVELT_READER_IS(mca)) {
    expect_spectrum_or_read_error([&] { return r::read_amptek(bytes); });
  } else if constexpr (MORVELT_READER_IS(iec)) {
    expect_spectrum_or_read_error([&] { return r::read_iec(bytes); });
  } else if constexpr (MORVELT_READER_IS(pcf)) {
    expect_spectrum_or_read_error([&] { return r::read_pcf(bytes); });
    expect_spectrum_or_read_error([&] { return r::read_pcf(bytes, "2"); });
  } else if constexpr (MORVELT_READER_IS(spc)) {
    expect_spectrum_or_read_error([&] { return r::read_spc(bytes); });
  } else if constexpr (MORVELT_READER_IS(spc_text)) {
    expect_spectrum_or_read_error([&] { return r::read_spc_text(bytes); });
  } else if constexpr (MORVELT_READER_IS(cnf)) {
    expect_spectrum_or_read_error([&] { return r::read_cnf(bytes); });
  } else {
    expect_spectrum_or_read_error([&] { return r::read_spectrum(bytes, "input"); });
  }
  return 0;
}
