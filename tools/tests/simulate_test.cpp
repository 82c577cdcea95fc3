#include "simulate/simulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "readers/text_reader.h"
#include "simulate/random.h"

namespace morvelt::tools {
namespace {

using morvelt::readers::read_text;

TEST(Random, PoissonMomentsAcrossBothSamplers) {
  // Inversion below a mean of 10, transformed rejection above.
  for (double mean : {0.3, 4.0, 9.9, 10.0, 57.0, 2500.0}) {
    Random random(42);
    const int n = 40000;
    double sum = 0.0;
    double sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<double>(random.poisson(mean));
      sum += k;
      sum2 += k * k;
    }
    const double m = sum / n;
    const double var = sum2 / n - m * m;
    EXPECT_NEAR(m, mean, 5.0 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(var / mean, 1.0, 0.05) << mean;
  }
}

TEST(Random, LogFactorialMatchesLgamma) {
  for (std::uint64_t k : {0u, 1u, 2u, 10u, 15u, 16u, 17u, 100u, 12345u}) {
    EXPECT_NEAR(log_factorial(k), std::lgamma(static_cast<double>(k) + 1.0),
                1e-12 * std::max(1.0, std::lgamma(static_cast<double>(k) + 1.0)))
        << k;
  }
}

TEST(Random, SameSeedSameStream) {
  Random a(7);
  Random b(7);
  Random c(8);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    differs = differs || x != c.next();
  }
  EXPECT_TRUE(differs);
}

std::string text_of(const Simulation& sim) {
  std::ostringstream out;
  write_simulation(out, sim);
  return out.str();
}

TEST(Simulate, DeterministicForASeedAndReadable) {
  const std::string a = text_of(simulate(Detector::hpge, 2048, 5));
  EXPECT_EQ(a, text_of(simulate(Detector::hpge, 2048, 5)));
  EXPECT_NE(a, text_of(simulate(Detector::hpge, 2048, 6)));
  const Spectrum s = read_text(a);
  EXPECT_EQ(s.counts.size(), 2048u);
  EXPECT_NE(a.find("# line "), std::string::npos);
}

TEST(Simulate, LinesSitOnTheirExpectedCounts) {
  for (Detector d : {Detector::hpge, Detector::nai}) {
    const Simulation sim = simulate(d, 4096, 3);
    ASSERT_GE(sim.lines.size(), 5u);
    for (const SimulatedLine& line : sim.lines) {
      const auto c = static_cast<std::size_t>(std::lround(line.channel));
      // The line's top stands well above the counts three widths away.
      const auto off = static_cast<std::size_t>(3.0 * line.fwhm);
      EXPECT_GT(sim.counts[c], 1.5 * sim.counts[c + off])
          << detector_name(d) << " " << line.channel;
      const double expected_fwhm =
          (std::sqrt(line.channel) * sim.resolution.k1 + sim.resolution.k0) +
          sim.resolution.k2 * line.channel;
      EXPECT_DOUBLE_EQ(line.fwhm, expected_fwhm);
    }
  }
}

TEST(Simulate, RefusesChannelCountsOutsideItsRange) {
  EXPECT_THROW(simulate(Detector::nai, kMinSimulatedChannels - 1, 1), std::invalid_argument);
  EXPECT_THROW(simulate(Detector::nai, kMaxSimulatedChannels + 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace morvelt::tools
