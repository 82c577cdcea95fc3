// The worked examples, checked through the two exported functions only. No
// test framework: the same code has to build with MinGW, which has none.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "host_shared.h"

namespace morvelt_host {

namespace {

int failures = 0;

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void fail_value(const char* file, int line, const char* expression, double actual,
                double expected) {
  std::printf("%s:%d: %s is %.17g (bits %016llx), expected %.17g (bits %016llx)\n", file, line,
              expression, actual, static_cast<unsigned long long>(bits_of(actual)), expected,
              static_cast<unsigned long long>(bits_of(expected)));
  ++failures;
}

// True when `actual` rounds to `expected` at the given number of significant
// digits, the precision the examples are stated to.
bool agrees_to_digits(double actual, double expected, int digits) {
  if (expected == 0.0) return actual == 0.0;
  const double exponent = std::floor(std::log10(std::fabs(expected)));
  const double tolerance = 0.5 * std::pow(10.0, exponent - static_cast<double>(digits - 1));
  return std::fabs(actual - expected) <= tolerance;
}

#define HOST_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                               \
    }                                                                           \
  } while (0)

#define HOST_CHECK_BITS(actual, expected)                                    \
  do {                                                                       \
    const double actual_value = (actual);                                    \
    const double expected_value = (expected);                                \
    if (bits_of(actual_value) != bits_of(expected_value))                    \
      fail_value(__FILE__, __LINE__, #actual, actual_value, expected_value); \
  } while (0)

#define HOST_CHECK_DIGITS(actual, expected, digits)                          \
  do {                                                                       \
    const double actual_value = (actual);                                    \
    const double expected_value = (expected);                                \
    if (!agrees_to_digits(actual_value, expected_value, digits))             \
      fail_value(__FILE__, __LINE__, #actual, actual_value, expected_value); \
  } while (0)

// Marks the positions that no call writes, to count the ones that are.
constexpr double unused_position = -2.0;

struct DllResult {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> peaks;
  int returned;
  int found;
};

DllResult run_dll(const Functions& f, std::vector<double> spectrum, double sigma_factor,
                  double fwhm) {
  const int count = static_cast<int>(spectrum.size());
  DllResult r{std::vector<double>(spectrum.size()), std::vector<double>(spectrum.size()),
              std::vector<double>(spectrum.size(), unused_position), 0, 0};
  r.returned = f.dll(spectrum.data(), r.filtered.data(), r.threshold.data(), r.peaks.data(),
                     sigma_factor, count, fwhm);
  while (r.found < count && r.peaks[static_cast<size_t>(r.found)] != unused_position) ++r.found;
  return r;
}

struct FwhmResult {
  std::vector<double> filtered;
  std::vector<double> threshold;
  std::vector<double> positions;
  std::vector<int> heights;
  int found;
};

FwhmResult run_fwhm(const Functions& f, std::vector<double> spectrum, size_t room,
                    double sigma_factor, double reserved, std::vector<double> coefficients,
                    int block_span) {
  const int count = static_cast<int>(spectrum.size());
  FwhmResult r{std::vector<double>(room), std::vector<double>(room),
               std::vector<double>(spectrum.size()), std::vector<int>(spectrum.size()), 0};
  r.found =
      f.fwhm(spectrum.data(), r.filtered.data(), r.threshold.data(), r.positions.data(),
             r.heights.data(), sigma_factor, count, reserved, coefficients.data(), block_span);
  return r;
}

double gaussian(double area, double centre, double sigma, double x) {
  const double pi = 3.14159265358979323846;
  const double z = (x - centre) / sigma;
  return area / (sigma * std::sqrt(2.0 * pi)) * std::exp(-0.5 * z * z);
}

void check_count_not_positive(const Functions& f) {
  for (int count : {0, -1, -2147483647 - 1}) {
    HOST_CHECK(f.dll(nullptr, nullptr, nullptr, nullptr, 3.0, count, 4.0) == 0);
    HOST_CHECK(
        f.fwhm(nullptr, nullptr, nullptr, nullptr, nullptr, 3.0, count, 0.0, nullptr, 1000) == 0);
  }
}

// A single count of 1 shows the kernel itself: the response at channel
// centre - j is the coefficient of tap j.
void check_kernels(const Functions& f) {
  const int centre = 20;
  std::vector<double> delta(41, 0.0);
  delta[centre] = 1.0;
  const auto at = [centre](const DllResult& r, int j) {
    return r.filtered[static_cast<size_t>(centre - j)];
  };

  const DllResult w4 = run_dll(f, delta, 3.0, 4.0);
  HOST_CHECK_BITS(at(w4, 0), -0.346625);
  const double w4_wing[] = {-0.1904380533, 0.06697839421, 0.1544190777, 0.09844433183};
  for (int j = 1; j <= 4; ++j) {
    HOST_CHECK_DIGITS(at(w4, j), w4_wing[j - 1], 10);
    HOST_CHECK_BITS(at(w4, -j), at(w4, j));
  }
  HOST_CHECK_DIGITS(at(w4, 12), 2.458134697e-10, 10);
  HOST_CHECK_BITS(at(w4, 13), 0.0);
  HOST_CHECK_BITS(at(w4, -13), 0.0);

  const DllResult w2 = run_dll(f, delta, 3.0, 2.0);
  HOST_CHECK_BITS(at(w2, 0), -1.3865);
  HOST_CHECK_DIGITS(at(w2, 1), 0.2679135769, 10);
  HOST_CHECK(at(w2, 6) != 0.0);
  HOST_CHECK_BITS(at(w2, 7), 0.0);

  const DllResult third = run_dll(f, delta, 3.0, 1.0 / 3.0);
  HOST_CHECK_DIGITS(at(third, 0), -49.914, 13);
  HOST_CHECK_DIGITS(at(third, 1), 3.539713963e-08, 10);
  HOST_CHECK_BITS(at(third, -1), at(third, 1));
  HOST_CHECK_BITS(at(third, 2), 0.0);
}

void check_fixed_width(const Functions& f) {
  {
    const DllResult r = run_dll(f, {0, 0, 9, 0, 0}, 1.0, 0.1);
    const double filtered[] = {0.0, 0.0, -4991.400000000001, 0.0, 0.0};
    const double threshold[] = {-0.0, -0.0, -1663.8000000000002, -0.0, -0.0};
    for (size_t i = 0; i < 5; ++i) {
      HOST_CHECK_BITS(r.filtered[i], filtered[i]);
      HOST_CHECK_BITS(r.threshold[i], threshold[i]);
    }
    HOST_CHECK(r.returned == 0);
    HOST_CHECK(r.found == 1);
    HOST_CHECK_BITS(r.peaks[0], 2.0);
    for (size_t i = 1; i < 5; ++i) HOST_CHECK_BITS(r.peaks[i], unused_position);
  }
  {
    const DllResult r = run_dll(f, std::vector<double>(8, 0.0), 3.0, 2.0);
    for (size_t i = 0; i < 8; ++i) {
      HOST_CHECK_BITS(r.filtered[i], 0.0);
      HOST_CHECK_BITS(r.threshold[i], -0.0);
    }
    HOST_CHECK(r.returned == 0);
    HOST_CHECK(r.found == 0);
  }
  {
    // The kernel is cut off at both ends of a flat spectrum.
    const DllResult r = run_dll(f, std::vector<double>(60, 10.0), 3.0, 4.0);
    HOST_CHECK(r.returned == 0);
    HOST_CHECK(r.found == 0);
    const double filtered[] = {-1.73313, -3.63751, -2.96772};
    const double threshold[] = {-4.19697, -4.5693, -4.61327};
    for (size_t i = 0; i < 3; ++i) {
      HOST_CHECK_DIGITS(r.filtered[i], filtered[i], 6);
      HOST_CHECK_DIGITS(r.filtered[59 - i], filtered[i], 6);
      HOST_CHECK_DIGITS(r.threshold[i], threshold[i], 6);
      HOST_CHECK_DIGITS(r.threshold[59 - i], threshold[i], 6);
    }
    for (size_t i = 12; i <= 47; ++i) HOST_CHECK_DIGITS(r.filtered[i], -7.7e-11, 2);
  }
  {
    const double sigma = 4.0 / 2.3548;
    std::vector<double> spectrum(100);
    for (size_t i = 0; i < spectrum.size(); ++i)
      spectrum[i] = 10.0 + gaussian(1000.0, 50.3, sigma, static_cast<double>(i));
    const DllResult r = run_dll(f, spectrum, 3.0, 4.0);
    HOST_CHECK(r.returned == 0);
    HOST_CHECK(r.found == 1);
    HOST_CHECK_DIGITS(r.peaks[0], 50.28587301196, 13);
    const double filtered[] = {54.41606877,  42.31427869,  -6.450450792, -74.84471323, -119.6870658,
                               -107.4688604, -47.61609629, 17.15743327,  51.35547891};
    const double threshold[] = {-10.53341479, -13.18693284, -16.25902055,
                                -19.20836496, -20.88790072, -20.44276774,
                                -18.11086957, -14.99629039, -12.06999481};
    for (size_t k = 0; k < 9; ++k) {
      HOST_CHECK_DIGITS(r.filtered[46 + k], filtered[k], 10);
      HOST_CHECK_DIGITS(r.threshold[46 + k], threshold[k], 10);
    }
    // Far enough below zero, the threshold no longer lets the dip through.
    HOST_CHECK(run_dll(f, spectrum, 17.1, 4.0).found == 1);
    HOST_CHECK(run_dll(f, spectrum, 17.2, 4.0).found == 0);
  }
}

void check_calibrated_width(const Functions& f) {
  {
    const double s = 3.0 / 2.3548;
    const double t = 3.5 / 2.3548;
    std::vector<double> spectrum(300);
    for (size_t i = 0; i < spectrum.size(); ++i) {
      const double x = static_cast<double>(i);
      spectrum[i] = 5.0 + gaussian(2000.0, 100.4, s, x) + gaussian(800.0, 199.7, t, x);
    }
    const std::vector<double> model = {2.0, 0.1, 0.001};
    const FwhmResult r = run_fwhm(f, spectrum, 400, 3.0, 0.0, model, 300);
    HOST_CHECK(r.found == 2);
    HOST_CHECK_DIGITS(r.positions[0], 100.3648842041, 13);
    HOST_CHECK_DIGITS(r.positions[1], 199.7278956825, 13);
    HOST_CHECK(r.heights[0] == 601);
    HOST_CHECK(r.heights[1] == 215);
    const double filtered[] = {-94.07269431, -669.9308787, -579.9679258,
                               -105.2746999, -130.6980419, -44.56445688};
    const double threshold[] = {-225.5723131, -285.6479326, -278.2161656,
                                -58.04899149, -60.26422448, -51.98074912};
    const size_t channels[] = {99, 100, 101, 199, 200, 201};
    for (size_t k = 0; k < 6; ++k) {
      HOST_CHECK_DIGITS(r.filtered[channels[k]], filtered[k], 10);
      HOST_CHECK_DIGITS(r.threshold[channels[k]], threshold[k], 10);
    }
    // Two blocks reach channel 254 at most; the rest keeps the caller's zeros.
    HOST_CHECK(r.filtered[254] != 0.0);
    for (size_t i = 255; i < 400; ++i) {
      HOST_CHECK_BITS(r.filtered[i], 0.0);
      HOST_CHECK_BITS(r.threshold[i], 0.0);
    }

    const FwhmResult again =
        run_fwhm(f, spectrum, 400, 3.0, std::numeric_limits<double>::quiet_NaN(), model, 300);
    HOST_CHECK(again.found == r.found);
    for (size_t i = 0; i < 400; ++i) {
      HOST_CHECK_BITS(again.filtered[i], r.filtered[i]);
      HOST_CHECK_BITS(again.threshold[i], r.threshold[i]);
    }
    for (size_t i = 0; i < 2; ++i) {
      HOST_CHECK_BITS(again.positions[i], r.positions[i]);
      HOST_CHECK(again.heights[i] == r.heights[i]);
    }
  }
  {
    // k0 = 0.157 gives kernel width 0.1: one coefficient, so a lone channel
    // is its own peak and its height is that channel's value.
    struct HeightCase {
      double value;
      int height;
    };
    const HeightCase cases[] = {
        {12.9, 12}, {2147483647.5, 2147483647}, {2147483648.0, -2147483647 - 1}};
    for (const HeightCase& c : cases) {
      std::vector<double> spectrum(7, 0.0);
      spectrum[3] = c.value;
      const FwhmResult r = run_fwhm(f, spectrum, 127, 1.0, 0.0, {0.157, 0.0, 0.0}, 0);
      HOST_CHECK(r.found == 1);
      HOST_CHECK_BITS(r.positions[0], 3.0);
      if (r.heights[0] != c.height) {
        std::printf("%s:%d: height of %.17g is %d, expected %d\n", __FILE__, __LINE__, c.value,
                    r.heights[0], c.height);
        ++failures;
      }
    }
  }
  {
    // A negative channel between two tall ones is the minimum of a kernel of
    // width 10 (k0 = 15.7), whose centre spans all three.
    std::vector<double> spectrum(41, 0.0);
    spectrum[19] = 1000.0;
    spectrum[20] = -3.7;
    spectrum[21] = 1000.0;
    const FwhmResult r = run_fwhm(f, spectrum, 127, 1.0, 0.0, {15.7, 0.0, 0.0}, 0);
    HOST_CHECK(r.found == 1);
    HOST_CHECK_BITS(r.positions[0], 20.0);
    HOST_CHECK(r.heights[0] == -3);
  }
}

}  // namespace

int check_worked_examples(const Functions& functions) {
  failures = 0;
  check_count_not_positive(functions);
  check_kernels(functions);
  check_fixed_width(functions);
  check_calibrated_width(functions);
  return failures;
}

}  // namespace morvelt_host
