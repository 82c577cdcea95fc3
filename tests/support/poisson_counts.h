// Counting noise: each channel's count drawn from a Poisson distribution
// around its expected value, from a seeded generator so a failure repeats.
#ifndef MORVELT_TESTS_SUPPORT_POISSON_COUNTS_H
#define MORVELT_TESTS_SUPPORT_POISSON_COUNTS_H

#include <cstdint>
#include <random>
#include <vector>

namespace morvelt_test {

// Channels expected to hold nothing stay at zero and take no draw.
inline std::vector<double> poisson_counts(const std::vector<double>& expected,
                                          std::mt19937_64& random) {
  std::vector<double> counts(expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    counts[k] = expected[k] > 0.0
                    ? static_cast<double>(std::poisson_distribution<long>(expected[k])(random))
                    : 0.0;
  }
  return counts;
}

inline std::vector<double> poisson_counts(const std::vector<double>& expected, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  return poisson_counts(expected, random);
}

// As above, with channels emptied at random, as in the high-energy regions
// of measured spectra: channel k is zero with probability zero_chance[k]
// (a channel whose chance is zero takes no draw for it).
inline std::vector<double> poisson_counts_with_zeros(const std::vector<double>& expected,
                                                     const std::vector<double>& zero_chance,
                                                     std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> counts(expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const bool emptied = zero_chance[k] > 0.0 && unit(random) < zero_chance[k];
    counts[k] = emptied || !(expected[k] > 0.0)
                    ? 0.0
                    : static_cast<double>(std::poisson_distribution<long>(expected[k])(random));
  }
  return counts;
}

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_SUPPORT_POISSON_COUNTS_H
