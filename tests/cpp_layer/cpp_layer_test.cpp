// The C++ layer against the two exported functions it wraps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvelt.hpp"

namespace {

std::uint64_t bits(double value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void expect_same_bits(const std::vector<double>& actual, const std::vector<double>& expected,
                      const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(bits(actual[i]), bits(expected[i]))
        << what << "[" << i << "]: " << hex(actual[i]) << " vs " << hex(expected[i]);
  }
}

void expect_same_result(const morvelt::SearchResult& actual,
                        const morvelt::SearchResult& expected) {
  expect_same_bits(actual.filtered, expected.filtered, "filtered");
  expect_same_bits(actual.threshold, expected.threshold, "threshold");
  ASSERT_EQ(actual.peaks.size(), expected.peaks.size());
  for (std::size_t n = 0; n < actual.peaks.size(); ++n) {
    EXPECT_EQ(actual.peaks[n].channel, expected.peaks[n].channel) << n;
    EXPECT_EQ(bits(actual.peaks[n].position), bits(expected.peaks[n].position)) << n;
    EXPECT_EQ(bits(actual.peaks[n].height), bits(expected.peaks[n].height)) << n;
    EXPECT_EQ(bits(actual.peaks[n].significance), bits(expected.peaks[n].significance)) << n;
  }
}

// What a host gets from morvelt_dll by hand. It returns no count, so it runs
// twice over two different fills of `peaks`: a written element is the same in
// both runs, an untouched one keeps its (different) fill. That holds whatever
// value a position may take, NaN included.
struct RawFixed {
  std::vector<double> filtered, threshold, positions;
};

RawFixed raw_fixed(std::vector<double> spectrum, double fwhm, double sigma) {
  const std::size_t n = spectrum.size();
  const int count = static_cast<int>(n);
  RawFixed raw{std::vector<double>(n), std::vector<double>(n), {}};
  std::vector<double> first(n, -2.0);
  std::vector<double> second(n, std::numeric_limits<double>::infinity());
  morvelt_dll(spectrum.data(), raw.filtered.data(), raw.threshold.data(), first.data(), sigma,
              count, fwhm);
  std::vector<double> filtered(n), threshold(n);
  morvelt_dll(spectrum.data(), filtered.data(), threshold.data(), second.data(), sigma, count,
              fwhm);
  std::size_t written = 0;
  while (written < n && bits(first[written]) == bits(second[written])) ++written;
  // Positions are written from index 0 without gaps.
  for (std::size_t i = written; i < n; ++i) {
    EXPECT_EQ(first[i], -2.0) << i;
    EXPECT_EQ(second[i], std::numeric_limits<double>::infinity()) << i;
  }
  raw.positions.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(written));
  return raw;
}

struct RawCalibrated {
  std::vector<double> filtered, threshold, positions;
  std::vector<int> heights;
};

RawCalibrated raw_calibrated(std::vector<double> spectrum, morvelt::Resolution resolution,
                             double sigma, int block_span) {
  const std::size_t n = spectrum.size();
  RawCalibrated raw{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                    std::vector<int>(n)};
  double coefficients[3] = {resolution.k0, resolution.k1, resolution.k2};
  const int found =
      morvelt_fwhm(spectrum.data(), raw.filtered.data(), raw.threshold.data(), raw.positions.data(),
                   raw.heights.data(), sigma, static_cast<int>(n), 0.0, coefficients, block_span);
  raw.positions.resize(static_cast<std::size_t>(found));
  raw.heights.resize(static_cast<std::size_t>(found));
  return raw;
}

// Lines on a falling continuum with noise, and now and then a flat stretch,
// a negative count or a NaN, so that the locator meets plateaus and gaps.
std::vector<double> random_spectrum(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> counts(n);
  const double level = 10.0 + 500.0 * unit(rng);
  const double decay = 50.0 + 1000.0 * unit(rng);
  for (std::size_t i = 0; i < n; ++i) {
    counts[i] = level * std::exp(-static_cast<double>(i) / decay);
  }
  const int lines = static_cast<int>(unit(rng) * 12.0);
  for (int l = 0; l < lines; ++l) {
    const double centre = unit(rng) * static_cast<double>(n);
    const double width = 0.5 + 8.0 * unit(rng);
    const double area = 50.0 + 5000.0 * unit(rng);
    for (std::size_t i = 0; i < n; ++i) {
      const double z = (static_cast<double>(i) - centre) / width;
      counts[i] += area / width * std::exp(-0.5 * z * z);
    }
  }
  for (double& c : counts) c = std::round(c + std::sqrt(c + 1.0) * (unit(rng) - 0.5));
  if (n > 40 && unit(rng) < 0.3) {
    const std::size_t start = static_cast<std::size_t>(unit(rng) * static_cast<double>(n - 30));
    for (std::size_t i = start; i < start + 25; ++i) counts[i] = counts[start];
  }
  if (n > 0 && unit(rng) < 0.2) {
    counts[static_cast<std::size_t>(unit(rng) * static_cast<double>(n))] = -7.0;
  }
  if (n > 0 && unit(rng) < 0.1) {
    counts[static_cast<std::size_t>(unit(rng) * static_cast<double>(n))] =
        std::numeric_limits<double>::quiet_NaN();
  }
  return counts;
}

std::size_t random_length(std::mt19937_64& rng) {
  static const std::size_t edges[] = {1, 2, 3, 127, 128, 129, 255, 256, 600, 1000};
  std::uniform_int_distribution<std::size_t> pick(0, 2 * std::size(edges));
  const std::size_t k = pick(rng);
  if (k < std::size(edges)) return edges[k];
  return std::uniform_int_distribution<std::size_t>(1, 3000)(rng);
}

TEST(CppLayerRandom, FixedWidthMatchesRawFunction) {
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double sigmas[] = {3.0, 1.0, 0.0, 2.5, -1.0};
  std::size_t peaks_seen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::vector<double> spectrum = random_spectrum(rng, random_length(rng));
    const double fwhm = 0.2 + 60.0 * unit(rng) * unit(rng);
    const double sigma = sigmas[trial % 5];

    const morvelt::SearchResult result = morvelt::find_peaks(spectrum, fwhm, sigma);
    const RawFixed raw = raw_fixed(spectrum, fwhm, sigma);

    expect_same_bits(result.filtered, raw.filtered, "filtered");
    expect_same_bits(result.threshold, raw.threshold, "threshold");
    ASSERT_EQ(result.peaks.size(), raw.positions.size());
    for (std::size_t n = 0; n < result.peaks.size(); ++n) {
      const morvelt::Peak& peak = result.peaks[n];
      ASSERT_EQ(bits(peak.position), bits(raw.positions[n])) << n;
      const auto ch = static_cast<std::size_t>(peak.channel);
      ASSERT_LT(ch, spectrum.size());
      EXPECT_EQ(bits(peak.height), bits(spectrum[ch]));
      // The vertex lies within half a channel of the minimum it came from.
      if (std::isfinite(peak.position)) {
        EXPECT_LE(std::fabs(peak.position - peak.channel), 0.5);
      }
      if (n > 0) {
        EXPECT_GT(peak.channel, result.peaks[n - 1].channel);
      }
    }
    peaks_seen += result.peaks.size();
  }
  EXPECT_GT(peaks_seen, 300u) << "the spectra should have peaks to compare";
}

TEST(CppLayerRandom, CalibratedWidthMatchesRawFunction) {
  std::mt19937_64 rng(4711);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t peaks_seen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::vector<double> spectrum = random_spectrum(rng, random_length(rng));
    const int count = static_cast<int>(spectrum.size());
    const morvelt::Resolution resolution{1.0 + 7.0 * unit(rng), 0.2 * unit(rng), 0.003 * unit(rng)};
    const double sigma = trial % 4 == 0 ? 1.0 : 3.0;
    // The default span, and spans that leave a tail unfiltered or run past
    // the end.
    std::optional<int> span;
    if (trial % 3 == 1) span = static_cast<int>(unit(rng) * 2.0 * count) - 5;

    const morvelt::SearchResult result =
        morvelt::find_peaks_calibrated(spectrum, resolution, sigma, span);
    const RawCalibrated raw = raw_calibrated(spectrum, resolution, sigma, span.value_or(count));

    expect_same_bits(result.filtered, raw.filtered, "filtered");
    expect_same_bits(result.threshold, raw.threshold, "threshold");
    ASSERT_EQ(result.peaks.size(), raw.positions.size());
    for (std::size_t n = 0; n < result.peaks.size(); ++n) {
      const morvelt::Peak& peak = result.peaks[n];
      ASSERT_EQ(bits(peak.position), bits(raw.positions[n])) << n;
      const auto ch = static_cast<std::size_t>(peak.channel);
      ASSERT_LT(ch, spectrum.size());
      EXPECT_EQ(bits(peak.height), bits(spectrum[ch]));
      // The library's height is the count at its own peak channel.
      if (std::isfinite(peak.height)) {
        EXPECT_EQ(raw.heights[n], static_cast<int>(peak.height)) << "channel " << ch;
      }
      if (std::isfinite(peak.position)) {
        EXPECT_LE(std::fabs(peak.position - peak.channel), 0.5);
      }
    }
    peaks_seen += result.peaks.size();
  }
  EXPECT_GT(peaks_seen, 300u) << "the spectra should have peaks to compare";
}

// Two lines and nothing else (a background would add edge minima).
std::vector<double> two_lines() {
  std::vector<double> counts(200);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double x = static_cast<double>(i);
    counts[i] = std::round(900.0 * std::exp(-0.5 * (x - 60.3) * (x - 60.3) / 4.0) +
                           500.0 * std::exp(-0.5 * (x - 140.8) * (x - 140.8) / 6.0));
  }
  return counts;
}

TEST(CppLayerOverloads, EveryWayOfPassingTheSpectrumAgrees) {
  const std::vector<double> vector = two_lines();
  std::array<double, 200> array{};
  double c_array[200];
  for (std::size_t i = 0; i < 200; ++i) array[i] = c_array[i] = vector[i];
  const double* const_pointer = vector.data();
  double* pointer = c_array;
  const double(&const_c_array)[200] = c_array;

  const morvelt::SearchResult expected = morvelt::find_peaks(const_pointer, 200, 4.0, 2.0);
  ASSERT_EQ(expected.peaks.size(), 2u);
  expect_same_result(morvelt::find_peaks(vector, 4.0, 2.0), expected);
  expect_same_result(morvelt::find_peaks(array, 4.0, 2.0), expected);
  expect_same_result(morvelt::find_peaks(c_array, 4.0, 2.0), expected);
  expect_same_result(morvelt::find_peaks(const_c_array, 4.0, 2.0), expected);
  expect_same_result(morvelt::find_peaks(pointer, 200, 4.0, 2.0), expected);
  expect_same_result(morvelt::find_peaks(vector.data(), vector.size(), 4.0, 2.0), expected);

  // (array, length, fwhm) is the pointer form, not (container, fwhm, sigma).
  const morvelt::SearchResult head = morvelt::find_peaks(c_array, 100, 4.0);
  const morvelt::SearchResult const_head = morvelt::find_peaks(const_c_array, 100, 4.0);
  expect_same_result(head, morvelt::find_peaks(const_pointer, 100, 4.0, 3.0));
  expect_same_result(const_head, head);

  const morvelt::Resolution resolution{2.0, 0.1, 0.0};
  const morvelt::SearchResult calibrated =
      morvelt::find_peaks_calibrated(const_pointer, 200, resolution, 2.0, 150);
  ASSERT_FALSE(calibrated.peaks.empty());
  expect_same_result(morvelt::find_peaks_calibrated(vector, resolution, 2.0, 150), calibrated);
  expect_same_result(morvelt::find_peaks_calibrated(array, resolution, 2.0, 150), calibrated);
  expect_same_result(morvelt::find_peaks_calibrated(c_array, resolution, 2.0, 150), calibrated);
  expect_same_result(morvelt::find_peaks_calibrated(pointer, 200, resolution, 2.0, 150),
                     calibrated);
  // The span defaults to the length.
  expect_same_result(morvelt::find_peaks_calibrated(vector, resolution, 2.0),
                     morvelt::find_peaks_calibrated(vector, resolution, 2.0, 200));
}

TEST(CppLayerOverloads, EmptySpectrumGivesEmptyResult) {
  const std::vector<double> none;
  const morvelt::SearchResult results[] = {
      morvelt::find_peaks(none, 3.0),
      morvelt::find_peaks(static_cast<const double*>(nullptr), 0, 3.0),
      morvelt::find_peaks_calibrated(none, morvelt::Resolution{2.0, 0.0, 0.0}),
      morvelt::find_peaks_calibrated(nullptr, 0, morvelt::Resolution{2.0, 0.0, 0.0}, 3.0, 512),
  };
  for (const morvelt::SearchResult& result : results) {
    EXPECT_TRUE(result.filtered.empty());
    EXPECT_TRUE(result.threshold.empty());
    EXPECT_TRUE(result.peaks.empty());
  }
}

// Runs `call`, expects std::invalid_argument and returns its message.
template <class Call>
std::string rejection(Call call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  ADD_FAILURE() << "no std::invalid_argument";
  return "";
}

TEST(CppLayerArguments, WidthOutsideLimitsNamesFwhm) {
  const std::vector<double> spectrum = two_lines();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double fwhm;
    const char* shown;  // how the message prints it
  } cases[] = {
      {0.0, "got 0)"},  {-1.0, "got -1)"}, {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {inf, "inf"},     {-inf, "-inf"},    {500.0 / 3.0, "got 166.66"},
      {1e-160, "e-16"},  // positive, but 5.546/w/w overflows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.fwhm));
    const std::string message = rejection([&] { morvelt::find_peaks(spectrum, c.fwhm); });
    EXPECT_NE(message.find("fwhm"), std::string::npos) << message;
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    // Empty spectra are accepted, bad widths are not.
    EXPECT_THROW(morvelt::find_peaks(std::vector<double>{}, c.fwhm), std::invalid_argument);
  }
  EXPECT_NO_THROW(morvelt::find_peaks(spectrum, 166.0));
  EXPECT_NO_THROW(morvelt::find_peaks(spectrum, 1e-150));
}

TEST(CppLayerArguments, OtherBadArgumentsAreNamed) {
  const std::vector<double> spectrum = two_lines();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(rejection([&] { morvelt::find_peaks(spectrum, 3.0, nan); }).find("sigma"),
            std::string::npos);
  EXPECT_NE(rejection([&] {
              morvelt::find_peaks_calibrated(spectrum, morvelt::Resolution{2.0, 0.0, 0.0},
                                             std::numeric_limits<double>::infinity());
            }).find("sigma"),
            std::string::npos);
  // Refused before anything is allocated or read.
  const std::size_t too_long = static_cast<std::size_t>(std::numeric_limits<int>::max()) + 1;
  EXPECT_NE(rejection([&] {
              morvelt::find_peaks(static_cast<const double*>(nullptr), too_long, 3.0);
            }).find("counts"),
            std::string::npos);
}

TEST(CppLayerArguments, ResolutionIsCheckedInEveryBlockThatIsFiltered) {
  const std::vector<double> spectrum(512, 100.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // FWHM(x) = (sqrt(x) * k1 + k0) + k2 * x at x = 0, 127, 255, 383 for the
  // four blocks of 512 channels.
  const struct {
    morvelt::Resolution resolution;
    std::optional<int> span;
    bool rejected;
  } cases[] = {
      {{3.0, 0.0, -0.01}, std::nullopt, true},  // width < 0 in block 3 only
      {{3.0, 0.0, -0.01}, 384, false},          // ... which a span of 3 blocks leaves out
      {{2.0, 0.0, 1.0}, std::nullopt, true},    // 3 * width >= 500 from block 3 on
      {{2.0, 0.0, 1.0}, 383, false},
      {{2.0, nan, 0.0}, std::nullopt, true},  // NaN everywhere
      {{2.0, 0.0, 0.0}, std::nullopt, false},
      // A span past the end: width 0 at block 7 (x = 895), which starts
      // within 499 channels of the end and could reach back into it ...
      {{895.0 / 512, 0.0, -1.0 / 512}, 100000, true},
      // ... but from block 8 (x = 1023) on the blocks reach nothing.
      {{1023.0 / 512, 0.0, -1.0 / 512}, 100000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution.k0) + ", " + std::to_string(c.resolution.k1) + ", " +
                 std::to_string(c.resolution.k2) + " span " + std::to_string(c.span.value_or(-1)));
    if (c.rejected) {
      const std::string message =
          rejection([&] { morvelt::find_peaks_calibrated(spectrum, c.resolution, 3.0, c.span); });
      EXPECT_NE(message.find("resolution"), std::string::npos) << message;
    } else {
      EXPECT_NO_THROW(morvelt::find_peaks_calibrated(spectrum, c.resolution, 3.0, c.span));
    }
  }
}

// Worked by hand: fwhm 0.1 gives a one-tap kernel, so channel 2 alone
// responds, with -4991.400000000001 and a standard deviation of
// 1663.8000000000002.
TEST(CppLayerPeaks, SignificanceIsResponseOverStandardDeviation) {
  const std::vector<double> spectrum = {0.0, 0.0, 9.0, 0.0, 0.0};
  const double filtered = -4991.400000000001;
  const double sd = 1663.8000000000002;

  for (const double sigma : {1.0, 2.0}) {
    SCOPED_TRACE(sigma);
    const morvelt::SearchResult result = morvelt::find_peaks(spectrum, 0.1, sigma);
    ASSERT_EQ(result.peaks.size(), 1u);
    const morvelt::Peak& peak = result.peaks[0];
    EXPECT_EQ(peak.channel, 2);
    EXPECT_EQ(peak.position, 2.0);
    EXPECT_EQ(peak.height, 9.0);
    EXPECT_EQ(bits(result.filtered[2]), bits(filtered)) << hex(result.filtered[2]);
    EXPECT_EQ(bits(result.threshold[2]), bits(-(sigma * sd))) << hex(result.threshold[2]);
    EXPECT_EQ(bits(peak.significance), bits(filtered / sd)) << hex(peak.significance);
    EXPECT_EQ(peak.significance, -3.0);
  }

  // With sigma 0 every threshold is zero and the deviation is lost.
  const morvelt::SearchResult zero = morvelt::find_peaks(spectrum, 0.1, 0.0);
  ASSERT_EQ(zero.peaks.size(), 1u);
  EXPECT_TRUE(std::isnan(zero.peaks[0].significance));
}

}  // namespace
