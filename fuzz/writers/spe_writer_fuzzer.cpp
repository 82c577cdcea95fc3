// Any bytes into any reader; whatever spectrum it returns is written as SPE
// and must read back, through the SPE reader, to the same counts, first
// channel, times and calibrations, without a warning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "readers/read.h"
#include "readers/spe_reader.h"
#include "writers/spe_writer.h"

namespace {

void require(bool promise) {
  if (!promise) std::abort();
}

// Past this the text would take long to build for each input (zero runs
// expand a small file to many channels); the rule does not change with size.
constexpr std::size_t most_channels = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace r = morvelt::readers;
  morvelt::Spectrum s;
  try {
    s = r::read_spectrum(bytes, "input");
  } catch (const r::ReadError&) {
    return 0;
  }
  if (s.counts.size() > most_channels) return 0;
  const morvelt::writers::SpeText written = morvelt::writers::spe_text(s, {s.detector});
  const morvelt::Spectrum back = r::read_spe(written.text, r::EnergyChoice::automatic);
  require(back.warnings.empty());
  require(back.counts == s.counts);
  require(back.first_channel == s.first_channel);
  const bool both_times = s.live_time.has_value() && s.real_time.has_value();
  require(back.live_time == (both_times ? s.live_time : std::nullopt));
  require(back.real_time == (both_times ? s.real_time : std::nullopt));
  // The start time reads back as it was, less a zone SPE cannot hold.
  require(back.start_time.empty() == s.start_time.empty());
  require(s.start_time.compare(0, back.start_time.size(), back.start_time) == 0);
  require(back.energy.has_value() == s.energy.has_value());
  if (s.energy) require(back.energy->coefficients == s.energy->coefficients);
  const bool channel_width = s.fwhm.has_value() && !s.fwhm->in_kev;
  require(back.fwhm.has_value() == channel_width);
  if (channel_width) require(back.fwhm->coefficients == s.fwhm->coefficients);
  return 0;
}
