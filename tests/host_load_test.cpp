// The library as a host program meets it: loaded at run time, both
// functions found by their decorated names, called on caller-owned arrays.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

using DllFunction = int (*)(double*, double*, double*, double*, double, int, double);
using FwhmFunction = int (*)(double*, double*, double*, double*, int*, double, int, double, double*,
                             int);

class HostLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(MORVELT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <class F>
  F resolve(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(HostLoad, FixedWidthByDecoratedName) {
  const auto dll = resolve<DllFunction>("_Z11morvelt_dllPdS_S_S_did");
  ASSERT_NE(dll, nullptr);
  std::vector<double> spectrum = {0, 0, 9, 0, 0};
  std::vector<double> filtered(5), threshold(5), peaks(5, -2.0);
  EXPECT_EQ(dll(spectrum.data(), filtered.data(), threshold.data(), peaks.data(), 1.0, 5, 0.1), 0);
  EXPECT_SAME_BITS(-4991.400000000001, filtered[2]);
  EXPECT_SAME_BITS(-1663.8000000000002, threshold[2]);
  EXPECT_SAME_BITS(-0.0, threshold[0]);
  EXPECT_SAME_BITS(2.0, peaks[0]);
  EXPECT_EQ(peaks[1], -2.0);
  EXPECT_EQ(dll(nullptr, nullptr, nullptr, nullptr, 1.0, 0, 0.1), 0);
}

TEST_F(HostLoad, CalibratedWidthByDecoratedName) {
  const auto fwhm = resolve<FwhmFunction>("_Z12morvelt_fwhmPdS_S_S_PididS_i");
  ASSERT_NE(fwhm, nullptr);
  std::vector<double> spectrum(9, 0.0);
  spectrum[4] = 12.9;
  std::vector<double> filtered(9), threshold(9), positions(9);
  std::vector<int> heights(9);
  double model[3] = {0.157, 0.0, 0.0};
  EXPECT_EQ(fwhm(spectrum.data(), filtered.data(), threshold.data(), positions.data(),
                 heights.data(), 1.0, 9, 0.0, model, 0),
            1);
  EXPECT_SAME_BITS(4.0, positions[0]);
  EXPECT_EQ(heights[0], 12);
}

TEST_F(HostLoad, InternalsStayHidden) {
  EXPECT_EQ(dlsym(handle_, "_ZN7morvelt4core12build_kernelEdPd"), nullptr);
  EXPECT_EQ(dlsym(handle_, "morvelt_dll"), nullptr);
}

}  // namespace
