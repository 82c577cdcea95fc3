// Shared helpers for comparing doubles by their bits.
#ifndef MORVELT_TESTS_TEST_SUPPORT_H
#define MORVELT_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace morvelt_test {

inline std::uint64_t bits(double value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

inline std::string hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
  return text;
}

// Exact equality of doubles; any two NaNs count as equal, since the sign and
// payload of a NaN result are not part of the contract.
inline ::testing::AssertionResult SameBits(const char* expected_expr, const char* actual_expr,
                                           double expected, double actual) {
  if (bits(expected) == bits(actual) || (std::isnan(expected) && std::isnan(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual_expr << " is " << hex(actual) << ", expected "
                                       << expected_expr << " = " << hex(expected);
}

// Agreement to the significant digits a worked example is stated with.
inline ::testing::AssertionResult SameDigits(const char* expected_expr, const char* actual_expr,
                                             const char* /*digits_expr*/, double expected,
                                             double actual, int digits) {
  char a[64];
  char b[64];
  std::snprintf(a, sizeof a, "%.*e", digits - 1, expected);
  std::snprintf(b, sizeof b, "%.*e", digits - 1, actual);
  if (std::strcmp(a, b) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_expr << " is " << hex(actual) << ", expected "
                                       << expected_expr << " = " << a << " to " << digits
                                       << " digits";
}

}  // namespace morvelt_test

#define EXPECT_SAME_BITS(expected, actual) \
  EXPECT_PRED_FORMAT2(::morvelt_test::SameBits, expected, actual)
#define EXPECT_DIGITS(expected, actual, digits) \
  EXPECT_PRED_FORMAT3(::morvelt_test::SameDigits, expected, actual, digits)

#endif  // MORVELT_TESTS_TEST_SUPPORT_H
