// Any bytes: the chn reader returns a spectrum or throws ReadError, nothing else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "readers/chn_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const morvelt::Spectrum s = morvelt::readers::read_chn(bytes);
    // What a reader hands over is a non-empty spectrum of finite counts.
    if (s.counts.empty()) std::abort();
    for (double c : s.counts) {
      if (!std::isfinite(c) || c < 0.0) std::abort();
    }
  } catch (const morvelt::readers::ReadError&) {
  }
  return 0;
}
