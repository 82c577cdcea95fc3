// libFuzzer harness for the layer's peak background correction.
//
// The input decides two spectra (length, first channel, counts, energy
// calibration, live time) and the peak tables they come with, which need not
// be a search's: any positions, widths, areas and flags a caller could hand
// over. The correction must either refuse with ArgumentError or return one
// row per sample peak whose indices stay in the tables, reading no count
// outside the spectra (each a heap block of exactly its length).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt/lab.hpp"

namespace {

constexpr std::size_t max_channels = 512;
constexpr std::size_t max_peaks = 32;

double decode_double(FuzzedDataProvider& in) {
  static const double special[] = {0.0,
                                   -0.0,
                                   0.5,
                                   1.0,
                                   -1.0,
                                   3.0,
                                   100.0,
                                   511.0,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   2147483647.0,
                                   -2147483648.0};
  constexpr std::size_t specials = sizeof(special) / sizeof(special[0]);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return special[in.ConsumeIntegralInRange<std::size_t>(0, specials - 1)];
    case 1:  // [0, 1024) in steps of 1/64: channels, widths, counts
      return in.ConsumeIntegral<std::uint16_t>() / 64.0;
    default: {  // any bit pattern
      const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

struct Side {
  std::unique_ptr<double[]> counts;  // exactly `length` values
  std::size_t length = 0;
  morvelt::EnergyCalibration energy;
  bool calibrated = false;
  morvelt::SpectrumView view;
  morvelt::Analysis analysis;
};

void decode_side(FuzzedDataProvider& in, Side& s) {
  s.length = in.ConsumeIntegralInRange<std::size_t>(0, max_channels);
  s.counts = std::make_unique<double[]>(s.length);
  const bool flat = in.ConsumeBool();
  const double level = decode_double(in);
  for (std::size_t k = 0; k < s.length; ++k) s.counts[k] = flat ? level : decode_double(in);
  s.view.counts = s.counts.get();
  s.view.length = s.length;
  // Near zero, or numbering the last channel about INT_MAX (past it too).
  const int top = std::numeric_limits<int>::max();
  s.view.first_channel = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-1000, 1000)
                                          : in.ConsumeIntegralInRange<int>(top - 1000, top);
  const int terms = in.ConsumeIntegralInRange<int>(0, 3);
  for (int k = 0; k < terms; ++k) s.energy.coefficients.push_back(decode_double(in));
  if (terms > 0) s.view.energy = &s.energy;
  if (in.ConsumeBool()) s.view.live_time = decode_double(in);
  const std::size_t peaks = in.ConsumeIntegralInRange<std::size_t>(0, max_peaks);
  for (std::size_t k = 0; k < peaks; ++k) {
    morvelt::Peak p{};
    p.position = decode_double(in);
    p.channel = 0;
    p.fwhm = decode_double(in);
    p.area = decode_double(in);
    p.area_sd = decode_double(in);
    p.flag = static_cast<morvelt::Flag>(in.ConsumeIntegralInRange<int>(0, morvelt::flag_count - 1));
    s.analysis.peaks.push_back(p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Side sample;
  Side background;
  decode_side(in, sample);
  decode_side(in, background);
  morvelt::BackgroundCorrection c;
  try {
    c = morvelt::correct_background(sample.view, sample.analysis, background.view,
                                    background.analysis);
  } catch (const morvelt::ArgumentError&) {
    return 0;
  }
  if (c.peaks.size() != sample.analysis.peaks.size()) std::abort();
  for (std::size_t k = 0; k < c.peaks.size(); ++k) {
    const morvelt::CorrectedPeak& p = c.peaks[k];
    if (p.peak != static_cast<int>(k)) std::abort();
    if (p.background_peak < -1 ||
        p.background_peak >= static_cast<int>(background.analysis.peaks.size())) {
      std::abort();
    }
  }
  for (const morvelt::BackgroundLine& l : c.background_only) {
    if (l.background_peak < 0 ||
        l.background_peak >= static_cast<int>(background.analysis.peaks.size())) {
      std::abort();
    }
  }
  return 0;
}
