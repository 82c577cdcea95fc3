// Runs one worked example through a pair of exported functions (linked, or
// resolved by name from the loaded library) and compares every output by bits.
#ifndef MORVELT_TESTS_WORKED_EXAMPLE_CHECK_H
#define MORVELT_TESTS_WORKED_EXAMPLE_CHECK_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "morvelt.h"
#include "support/guarded.h"
#include "support/same_bits.h"
#include "worked_examples.h"

namespace morvelt_test {

// The types come from the header's declarations, so a host cannot call the
// functions with a signature that has drifted from them.
struct ExportedFunctions {
  using Dll = decltype(&morvelt_dll);
  using Fwhm = decltype(&morvelt_fwhm);
  Dll dll;
  Fwhm fwhm;
};

inline void expect_same_values(const char* what, const std::vector<double>& expected,
                               const Guarded<double>& actual, std::size_t count) {
  ASSERT_LE(expected.size(), count) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_SAME_BITS(expected[i], actual[i]) << what << "[" << i << "]";
  }
}

inline void check_fixed_width(ExportedFunctions::Dll dll, const WorkedExample& c) {
  constexpr double guard = -12345.5;
  constexpr double unused = -2.0;  // never a position: outside -1 ... count
  std::vector<double> spectrum = c.values("spectrum");
  const std::size_t n = spectrum.size();
  Guarded<double> filtered(n, guard, guard);
  Guarded<double> threshold(n, guard, guard);
  Guarded<double> peaks(n, unused, guard);
  const int returned = dll(spectrum.data(), filtered.data(), threshold.data(), peaks.data(),
                           c.value("sigma"), static_cast<int>(n), c.value("fwhm"));
  EXPECT_EQ(returned, c.integer("returned"));
  ASSERT_EQ(c.values("filtered").size(), n);
  ASSERT_EQ(c.values("threshold").size(), n);
  expect_same_values("filtered", c.values("filtered"), filtered, n);
  expect_same_values("threshold", c.values("threshold"), threshold, n);
  const std::vector<double>& positions = c.values("peaks");
  expect_same_values("peaks", positions, peaks, n);
  for (std::size_t i = positions.size(); i < n; ++i) EXPECT_EQ(peaks[i], unused) << "peaks " << i;
  EXPECT_TRUE(filtered.guards_intact());
  EXPECT_TRUE(threshold.guards_intact());
  EXPECT_TRUE(peaks.guards_intact());
  for (std::size_t i = 0; i < n; ++i) EXPECT_SAME_BITS(c.values("spectrum")[i], spectrum[i]);
}

inline void check_calibrated_width(ExportedFunctions::Fwhm fwhm, const WorkedExample& c) {
  constexpr double guard = -12345.5;
  constexpr int int_guard = 0x5a5a5a5a;
  std::vector<double> spectrum = c.values("spectrum");
  std::vector<double> coefficients = c.values("coefficients");
  ASSERT_EQ(coefficients.size(), 3u);
  const std::size_t n = spectrum.size();
  // The caller's zeros stay wherever no block reaches.
  Guarded<double> filtered(n, 0.0, guard);
  Guarded<double> threshold(n, 0.0, guard);
  Guarded<double> positions(n, guard, guard);
  Guarded<int> heights(n, int_guard, int_guard);
  const int found = fwhm(spectrum.data(), filtered.data(), threshold.data(), positions.data(),
                         heights.data(), c.value("sigma"), static_cast<int>(n), c.value("reserved"),
                         coefficients.data(), c.integer("block_span"));
  ASSERT_EQ(found, c.integer("found"));
  ASSERT_EQ(c.values("filtered").size(), n);
  ASSERT_EQ(c.values("threshold").size(), n);
  expect_same_values("filtered", c.values("filtered"), filtered, n);
  expect_same_values("threshold", c.values("threshold"), threshold, n);
  expect_same_values("positions", c.values("positions"), positions, n);
  const std::vector<double>& expected_heights = c.values("heights");
  ASSERT_EQ(expected_heights.size(), static_cast<std::size_t>(found));
  for (std::size_t i = 0; i < expected_heights.size(); ++i) {
    EXPECT_EQ(heights[i], static_cast<int>(expected_heights[i])) << "heights[" << i << "]";
  }
  for (std::size_t i = static_cast<std::size_t>(found); i < n; ++i) {
    EXPECT_EQ(positions[i], guard) << "positions " << i;
    EXPECT_EQ(heights[i], int_guard) << "heights " << i;
  }
  EXPECT_TRUE(filtered.guards_intact());
  EXPECT_TRUE(threshold.guards_intact());
  EXPECT_TRUE(positions.guards_intact());
  EXPECT_TRUE(heights.guards_intact());
  for (std::size_t i = 0; i < n; ++i) EXPECT_SAME_BITS(c.values("spectrum")[i], spectrum[i]);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_SAME_BITS(c.values("coefficients")[i], coefficients[i]);
}

inline void check_worked_example(const ExportedFunctions& functions, const WorkedExample& c) {
  SCOPED_TRACE("worked example " + c.name);
  if (c.function == "dll") {
    check_fixed_width(functions.dll, c);
  } else if (c.function == "fwhm") {
    check_calibrated_width(functions.fwhm, c);
  } else {
    ADD_FAILURE() << c.name << ": unknown function '" << c.function << "'";
  }
}

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_WORKED_EXAMPLE_CHECK_H
