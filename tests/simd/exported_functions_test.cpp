// The built library against a build of the same sources with the scalar
// filter only, both loaded at run time as a host loads them: every output
// array must agree bit for bit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "morvelt.h"
#include "support/poisson_counts.h"

namespace {

using DllFunction = decltype(&morvelt_dll);
using FwhmFunction = decltype(&morvelt_fwhm);

struct LoadedLibrary {
  void* handle = nullptr;
  DllFunction dll = nullptr;
  FwhmFunction fwhm = nullptr;

  explicit LoadedLibrary(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    dll = reinterpret_cast<DllFunction>(dlsym(handle, "_Z11morvelt_dllPdS_S_S_did"));
    fwhm = reinterpret_cast<FwhmFunction>(dlsym(handle, "_Z12morvelt_fwhmPdS_S_S_PididS_i"));
  }
  ~LoadedLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
};

std::vector<std::uint64_t> bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> out(values.size());
  std::memcpy(out.data(), values.data(), values.size() * sizeof(double));
  return out;
}

// Background, a few peaks, and the zeros of a high-energy region.
std::vector<double> spectrum(int count, std::uint64_t seed) {
  const auto n = static_cast<std::size_t>(count);
  std::vector<double> mean(n);
  std::vector<double> zero_chance(n, 0.0);
  for (int i = 0; i < count; ++i) {
    const double x = static_cast<double>(i);
    double& m = mean[static_cast<std::size_t>(i)];
    m = 30.0 * std::exp(-x / (0.3 * count + 1.0));
    for (const double centre : {0.1, 0.35, 0.6, 0.62}) {
      const double d = (x - centre * count) / 3.0;
      m += 200.0 * std::exp(-0.5 * d * d);
    }
    if (i > count * 3 / 4) zero_chance[static_cast<std::size_t>(i)] = 0.7;
  }
  return morvelt_test::poisson_counts_with_zeros(mean, zero_chance, seed);
}

class ExportedFunctions : public testing::Test {
 protected:
  LoadedLibrary fast_{MORVELT_LIBRARY_PATH};
  LoadedLibrary reference_{MORVELT_REFERENCE_PATH};

  void SetUp() override {
    ASSERT_NE(fast_.dll, nullptr) << dlerror();
    ASSERT_NE(reference_.fwhm, nullptr) << dlerror();
  }
};

TEST_F(ExportedFunctions, FixedWidthMatchesTheScalarBuild) {
  for (const int count : {1, 2, 3, 7, 100, 5000, 6145}) {
    for (const double fwhm : {0.2, 2.0, 4.0, 13.7, 60.0, 170.0}) {
      auto input = spectrum(count, static_cast<std::uint64_t>(count));
      const auto n = static_cast<std::size_t>(count);
      std::vector<double> filtered(n, 0.0);
      std::vector<double> threshold(n, 0.0);
      std::vector<double> peaks(n, -2.0);
      auto filtered_ref = filtered;
      auto threshold_ref = threshold;
      auto peaks_ref = peaks;
      fast_.dll(input.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, count, fwhm);
      reference_.dll(input.data(), filtered_ref.data(), threshold_ref.data(), peaks_ref.data(), 3.0,
                     count, fwhm);
      EXPECT_EQ(bits(filtered), bits(filtered_ref)) << count << " channels, fwhm " << fwhm;
      EXPECT_EQ(bits(threshold), bits(threshold_ref)) << count << " channels, fwhm " << fwhm;
      EXPECT_EQ(bits(peaks), bits(peaks_ref)) << count << " channels, fwhm " << fwhm;
    }
  }
}

TEST_F(ExportedFunctions, CalibratedWidthMatchesTheScalarBuild) {
  // Widths from below one channel to beyond the capped kernel, rising and
  // falling; the last widens so fast that each block reaches back past the
  // one before it, after blocks without a kernel.
  const double models[][3] = {{2.0, 0.05, 0.001},  {0.5, 0.0, 0.0},  {8.0, 0.3, 0.0},
                              {300.0, 0.0, -0.05}, {1.0, 0.0, 0.02}, {2.0, 1.0, -0.01},
                              {-300.0, 0.0, 0.6}};
  for (const int count : {1, 5, 127, 128, 129, 1000, 20000}) {
    for (const auto& model : models) {
      for (const int block_span : {0, 640, 1 << 20}) {
        auto input = spectrum(count, static_cast<std::uint64_t>(count) + 1);
        double coefficients[3] = {model[0], model[1], model[2]};
        const auto n = static_cast<std::size_t>(count);
        std::vector<double> filtered(n, 0.0);
        std::vector<double> threshold(n, 0.0);
        std::vector<double> positions(n, -2.0);
        std::vector<int> heights(n, -3);
        auto filtered_ref = filtered;
        auto threshold_ref = threshold;
        auto positions_ref = positions;
        auto heights_ref = heights;
        const int found =
            fast_.fwhm(input.data(), filtered.data(), threshold.data(), positions.data(),
                       heights.data(), 3.0, count, 0.0, coefficients, block_span);
        const int found_ref = reference_.fwhm(
            input.data(), filtered_ref.data(), threshold_ref.data(), positions_ref.data(),
            heights_ref.data(), 3.0, count, 0.0, coefficients, block_span);
        testing::Message where;
        where << count << " channels, k0 " << model[0] << ", span " << block_span;
        EXPECT_EQ(found, found_ref) << where;
        EXPECT_EQ(bits(filtered), bits(filtered_ref)) << where;
        EXPECT_EQ(bits(threshold), bits(threshold_ref)) << where;
        EXPECT_EQ(bits(positions), bits(positions_ref)) << where;
        EXPECT_EQ(heights, heights_ref) << where;
      }
    }
  }
}

}  // namespace
