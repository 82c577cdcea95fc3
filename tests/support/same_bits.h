// Exact comparison of doubles, by their bits, printing %a on failure: the
// results we test are specified exactly, and a tolerance would hide the
// contraction and reordering faults we must catch.
#ifndef MORVELT_TESTS_SUPPORT_SAME_BITS_H
#define MORVELT_TESTS_SUPPORT_SAME_BITS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace morvelt_test {

inline std::uint64_t bits(double value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

inline std::string hex(double value) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
  return text;
}

// Any two NaNs count as equal: the sign and payload of a NaN result are not
// part of any contract of ours.
inline bool identical(double expected, double actual) {
  return bits(expected) == bits(actual) || (std::isnan(expected) && std::isnan(actual));
}

// For EXPECT_PRED_FORMAT2, through EXPECT_SAME_BITS below.
inline ::testing::AssertionResult same_bits(const char* expected_expr, const char* actual_expr,
                                            double expected, double actual) {
  if (identical(expected, actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_expr << " is " << hex(actual) << ", expected "
                                       << expected_expr << " = " << hex(expected);
}

// For EXPECT_TRUE(same_bits(a, b)) << context.
inline ::testing::AssertionResult same_bits(double expected, double actual) {
  return same_bits("expected", "actual", expected, actual);
}

// Equal lengths and every element the same bits; names the first difference.
template <class T>
::testing::AssertionResult same_bits(const std::vector<T>& expected, const std::vector<T>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " values, expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double e = static_cast<double>(expected[i]);
    const double a = static_cast<double>(actual[i]);
    if (!identical(e, a)) {
      return ::testing::AssertionFailure()
             << "[" << i << "] is " << hex(a) << ", expected " << hex(e);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace morvelt_test

#define EXPECT_SAME_BITS(expected, actual) \
  EXPECT_PRED_FORMAT2(::morvelt_test::same_bits, expected, actual)
#define ASSERT_SAME_BITS(expected, actual) \
  ASSERT_PRED_FORMAT2(::morvelt_test::same_bits, expected, actual)

#endif  // MORVELT_TESTS_SUPPORT_SAME_BITS_H
