#include "core/kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "support/same_bits.h"
#include "worked_examples.h"

namespace {

using morvelt::core::build_kernel;
using morvelt::core::kernel_capacity;
using morvelt::core::no_kernel;

constexpr double untouched = 12345.0;

struct Built {
  int half_width;
  std::array<double, kernel_capacity> table;

  double at(int index) const { return table[static_cast<std::size_t>(index)]; }
};

Built build(double width) {
  Built out{};
  out.table.fill(untouched);
  out.half_width = build_kernel(width, out.table.data());
  return out;
}

TEST(Kernel, WorkedWidths) {
  // The worked examples hold the response to a single count of 1 at channel
  // 20, which is the kernel itself: tap j at channel 20 - j.
  const struct {
    double width;
    int half_width;
    const char* example;
  } cases[] = {{4.0, 12, "kernel_width_4"},
               {2.0, 6, "kernel_width_2"},
               {1.0 / 3.0, 1, "kernel_width_third"},
               {0.1, 0, "kernel_width_tenth"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<double>& response =
        morvelt_test::worked_example(c.example).values("filtered");
    const Built k = build(c.width);
    ASSERT_EQ(k.half_width, c.half_width);
    const int u = k.half_width;
    for (int j = -u; j <= u; ++j) {
      EXPECT_SAME_BITS(response[static_cast<std::size_t>(20 - j)], k.at(u + j)) << "tap " << j;
    }
    // Only the 2U + 1 taps are written.
    for (int i = 2 * u + 1; i < kernel_capacity; ++i) ASSERT_EQ(k.at(i), untouched) << i;
  }
}

TEST(Kernel, CentreIsMinusScale) {
  // c = 5.546 / w / w; divisions by powers of two are exact.
  EXPECT_SAME_BITS(-0.346625, build(4.0).table[12]);
  EXPECT_SAME_BITS(-1.3865, build(2.0).table[6]);
}

TEST(Kernel, WidthFourSumsNearZero) {
  const Built k = build(4.0);
  double sum = 0.0;
  for (int i = 0; i <= 2 * k.half_width; ++i) sum += k.at(i);
  EXPECT_SAME_BITS(-0x1.0e45293c0d2p-37, sum);  // -7.7e-12
}

TEST(Kernel, HalfWidthIsCappedWhileScaleFollowsWidth) {
  for (double width : {166.5, 500.0 / 3.0, 200.0, 1e300}) {
    SCOPED_TRACE(width);
    const Built k = build(width);
    ASSERT_EQ(k.half_width, 499);
    EXPECT_SAME_BITS(-(5.546 / width / width), k.table[499]);
    EXPECT_EQ(k.table[kernel_capacity - 1], untouched);
  }
  EXPECT_EQ(build(166.0).half_width, 498);
}

TEST(Kernel, InvalidWidthBuildsNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double width : {0.0, -0.0, -1.0, std::nan(""), inf, -inf, 1e-160,
                       std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(width);
    const Built k = build(width);
    EXPECT_EQ(k.half_width, no_kernel);
    for (double entry : k.table) ASSERT_EQ(entry, untouched);
  }
}

// Each tap is the stated formula at its own offset, negative offsets
// included, bit for bit: the table is built from one side and mirrored.
TEST(Kernel, EveryTapIsTheFormulaAtItsOffset) {
  for (double width : {0.1, 1.0 / 3.0, 0.7, 2.0, 4.0, 7.3, 33.3, 100.0, 166.0, 166.5, 1e6}) {
    SCOPED_TRACE(width);
    const Built k = build(width);
    const double c = 5.546 / width / width;
    const int u = k.half_width;
    for (int j = -u; j <= u; ++j) {
      const double t = (static_cast<double>(j) * c) * static_cast<double>(j);
      const double tap = std::exp(t * -0.5) * ((t - 1.0) * c);
      ASSERT_SAME_BITS(tap, k.at(u + j)) << "tap " << j;
    }
  }
}

TEST(Kernel, HalfWidthWithoutBuilding) {
  for (double width : {0.1, 1.0 / 3.0, 4.0, 166.0, 200.0, 0.0, -1.0, std::nan(""), 1e-160}) {
    EXPECT_EQ(morvelt::core::kernel_half_width(width), build(width).half_width) << width;
  }
}

}  // namespace
