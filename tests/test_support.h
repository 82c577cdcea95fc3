// Shared helpers for comparing doubles by their bits, printing %a on failure.
#ifndef MORVELT_TESTS_TEST_SUPPORT_H
#define MORVELT_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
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

// Exact equality of doubles; any two NaNs count as equal, since the sign and
// payload of a NaN result are not part of the contract.
inline ::testing::AssertionResult same_bits(const char* expected_expr, const char* actual_expr,
                                            double expected, double actual) {
  if (bits(expected) == bits(actual) || (std::isnan(expected) && std::isnan(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual_expr << " is " << hex(actual) << ", expected "
                                       << expected_expr << " = " << hex(expected);
}

// An output array of exactly `size` values followed by guard values that
// the call must leave alone.
template <class T>
class Guarded {
 public:
  static constexpr std::size_t guards = 16;

  Guarded(std::size_t size, T fill, T guard)
      : size_(size), guard_(guard), data_(size + guards, guard) {
    std::fill(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(size), fill);
  }
  T* data() { return data_.data(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

  bool guards_intact() const {
    for (std::size_t i = size_; i < data_.size(); ++i) {
      if (std::memcmp(&data_[i], &guard_, sizeof(T)) != 0) return false;
    }
    return true;
  }

 private:
  std::size_t size_;
  T guard_;
  std::vector<T> data_;
};

}  // namespace morvelt_test

#define EXPECT_SAME_BITS(expected, actual) \
  EXPECT_PRED_FORMAT2(::morvelt_test::same_bits, expected, actual)
#define ASSERT_SAME_BITS(expected, actual) \
  ASSERT_PRED_FORMAT2(::morvelt_test::same_bits, expected, actual)

#endif  // MORVELT_TESTS_TEST_SUPPORT_H
