// Any bytes: the N42 reader returns a spectrum or throws ReadError, nothing
// else, for the first spectrum and for one picked by name.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "readers/n42_reader.h"

namespace {

void check(const morvelt::Spectrum& s) {
  if (s.counts.empty()) std::abort();
  for (double c : s.counts) {
    if (!std::isfinite(c) || c < 0.0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    check(morvelt::readers::read_n42(bytes));
    for (const std::string& name : morvelt::readers::n42_spectrum_names(bytes)) {
      check(morvelt::readers::read_n42(bytes, name));
    }
  } catch (const morvelt::readers::ReadError&) {
  }
  return 0;
}
