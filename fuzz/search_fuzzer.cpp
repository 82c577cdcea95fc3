// libFuzzer harness for both exported functions.
//
// The input decides the spectrum (length and values), the width or the
// resolution coefficients, the sigma factor, the block span, the `reserved`
// argument and what the caller left in the output arrays. Every array is a
// separate heap block of exactly its documented size, so AddressSanitizer
// reports any access outside it. The results must equal, bit for bit (any
// NaN equal to any NaN), those of the plain reference in tests/support/plain_reference.h.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "morvelt.h"

// Coverage of the reference would only steer the fuzzer away from the
// library, and its per-tap hooks would cost most of the time.
#define MORVELT_REFERENCE __attribute__((no_sanitize("coverage")))
#include "support/plain_reference.h"

namespace {

using morvelt_reference::Outputs;

constexpr int max_count = 1024;

// ---------------------------------------------------------------------------
// Input decoding.

double decode_double(FuzzedDataProvider& in) {
  static const double special[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   2.0,
                                   3.0,
                                   0.1,
                                   1.0 / 3.0,
                                   0.157,
                                   4.0,
                                   166.0,
                                   500.0 / 3.0,
                                   std::nextafter(500.0 / 3.0, 0.0),
                                   std::nextafter(500.0 / 3.0, 1000.0),
                                   499.0 / 3.0,
                                   1e300,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::min(),
                                   1e-160,
                                   1.8e-154,
                                   2e-154,
                                   -1e-300,
                                   2147483648.0,
                                   2147483647.5,
                                   -2147483649.0};
  constexpr std::size_t specials = sizeof(special) / sizeof(special[0]);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return special[in.ConsumeIntegralInRange<std::size_t>(0, specials - 1)];
    case 1:  // [0, 256) in steps of 1/256: widths, including past the cap
      return in.ConsumeIntegral<std::uint16_t>() / 256.0;
    case 2:  // [0, 8) in fine steps: sigma factors, slopes
      return in.ConsumeIntegral<std::uint16_t>() / 8192.0;
    default: {  // any bit pattern
      const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

// Channel values cycle through the input's remaining bytes.
std::vector<double> decode_spectrum(int mode, int count, const std::vector<std::uint8_t>& body) {
  std::vector<double> spectrum(static_cast<std::size_t>(count), 0.0);
  if (body.empty()) return spectrum;
  const std::size_t len = body.size();
  for (std::size_t i = 0; i < spectrum.size(); ++i) {
    switch (mode) {
      case 0:  // counts 0 ... 255
        spectrum[i] = body[i % len];
        break;
      case 1:  // counts 0 ... 65535, little-endian pairs
        spectrum[i] = body[(2 * i) % len] | body[(2 * i + 1) % len] << 8;
        break;
      case 2: {  // any double, little-endian
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k)
          bits |= std::uint64_t{body[(8 * i + k) % len]} << (8 * k);
        std::memcpy(&spectrum[i], &bits, sizeof bits);
        break;
      }
      default:  // negative and fractional values
        spectrum[i] = static_cast<std::int8_t>(body[i % len]) * 0.5;
        break;
    }
  }
  return spectrum;
}

// ---------------------------------------------------------------------------
// Checks.

template <class T>
bool same(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
void expect_same(const char* what, const T* got, const std::vector<T>& want) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!same(got[i], want[i])) {
      std::fprintf(stderr, "%s[%zu]: library %a, reference %a\n", what, i,
                   static_cast<double>(got[i]), static_cast<double>(want[i]));
      std::abort();
    }
  }
}

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// An array of exactly n elements in a heap block of its own.
template <class T>
std::unique_ptr<T[]> exact_copy(const std::vector<T>& values) {
  std::unique_ptr<T[]> array(new T[values.size()]);
  std::memcpy(array.get(), values.data(), values.size() * sizeof(T));
  return array;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  // Short spectra half the time: they run fast and reach the ends' cases.
  const int count_limit = in.ConsumeBool() ? 64 : max_count;
  const int count_choice = in.ConsumeIntegralInRange<int>(-4, count_limit);
  if (count_choice <= 0) {
    // Nothing may be touched: null pointers must be harmless.
    const int count = count_choice == -4 ? INT_MIN : count_choice;
    expect(morvelt_dll(nullptr, nullptr, nullptr, nullptr, 3.0, count, 4.0) == 0, "dll count <= 0");
    expect(morvelt_fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 3.0, count, 0.0, nullptr,
                        300) == 0,
           "fwhm count <= 0");
    return 0;
  }
  const int count = count_choice;
  const int spectrum_mode = in.ConsumeIntegralInRange<int>(0, 3);
  const double sigma_factor = decode_double(in);
  const double fwhm = decode_double(in);
  const double model[3] = {decode_double(in), decode_double(in), decode_double(in)};
  const int block_span =
      in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(-2, 2304);
  const double reserved = decode_double(in);
  const double fill_filtered = decode_double(in);
  const double fill_threshold = decode_double(in);
  const std::vector<double> spectrum =
      decode_spectrum(spectrum_mode, count, in.ConsumeRemainingBytes<std::uint8_t>());

  static const bool trace = std::getenv("MORVELT_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(
        stderr,
        "count %d mode %d sigma_factor %a fwhm %a model %a %a %a block_span %d reserved %a "
        "fill %a %a spectrum[0] %a\n",
        count, spectrum_mode, sigma_factor, fwhm, model[0], model[1], model[2], block_span,
        reserved, fill_filtered, fill_threshold, spectrum[0]);
  }

  const auto n = static_cast<std::size_t>(count);
  // What the caller left in the outputs: alternating signs make minima that
  // qualify wherever the library leaves a channel alone.
  Outputs before{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n, -2.0),
                 std::vector<int>(n, -7), 0};
  for (std::size_t i = 0; i < n; ++i) {
    before.filtered[i] = i % 2 ? fill_filtered : -fill_filtered;
    before.threshold[i] = fill_threshold;
  }

  auto lib_spectrum = exact_copy(spectrum);
  const std::vector<double> coefficients(model, model + 3);
  auto lib_coefficients = exact_copy(coefficients);

  {
    auto filtered = exact_copy(before.filtered);
    auto threshold = exact_copy(before.threshold);
    auto peaks = exact_copy(before.positions);
    const int returned = morvelt_dll(lib_spectrum.get(), filtered.get(), threshold.get(),
                                     peaks.get(), sigma_factor, count, fwhm);
    Outputs want = before;
    morvelt_reference::dll(spectrum, sigma_factor, fwhm, want);
    expect(returned == 0, "morvelt_dll returns 0");
    expect_same("dll filtered", filtered.get(), want.filtered);
    expect_same("dll threshold", threshold.get(), want.threshold);
    expect_same("dll peaks", peaks.get(), want.positions);
  }
  {
    auto filtered = exact_copy(before.filtered);
    auto threshold = exact_copy(before.threshold);
    auto positions = exact_copy(before.positions);
    auto heights = exact_copy(before.heights);
    const int returned = morvelt_fwhm(lib_spectrum.get(), filtered.get(), threshold.get(),
                                      positions.get(), heights.get(), sigma_factor, count, reserved,
                                      lib_coefficients.get(), block_span);
    Outputs want = before;
    morvelt_reference::fwhm(spectrum, sigma_factor, model, block_span, want);
    if (returned != want.returned) {
      std::fprintf(stderr, "morvelt_fwhm returned %d, reference %d\n", returned, want.returned);
      std::abort();
    }
    expect_same("fwhm filtered", filtered.get(), want.filtered);
    expect_same("fwhm threshold", threshold.get(), want.threshold);
    expect_same("fwhm positions", positions.get(), want.positions);
    expect_same("fwhm heights", heights.get(), want.heights);
  }
  // Inputs are only read: not a bit of them may change.
  expect(std::memcmp(lib_spectrum.get(), spectrum.data(), n * sizeof(double)) == 0,
         "spectrum unchanged");
  expect(std::memcmp(lib_coefficients.get(), model, sizeof model) == 0,
         "fwhm_coefficients unchanged");
  return 0;
}
