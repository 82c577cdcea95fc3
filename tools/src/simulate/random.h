// A fixed random number generator and Poisson sampler, so that a seed gives
// the same spectrum with every standard library (std:: distributions are
// not specified bit for bit).
#ifndef MORVELT_TOOLS_RANDOM_H
#define MORVELT_TOOLS_RANDOM_H

#include <cstdint>

namespace morvelt::tools {

// xoshiro256**, seeded through splitmix64.
class Random {
 public:
  explicit Random(std::uint64_t seed);

  std::uint64_t next();
  // Uniform on [0, 1) with 53 random bits.
  double uniform();
  // Poisson-distributed with the given mean (0 for a mean <= 0): inversion
  // for small means, Hoermann's transformed rejection (PTRS) for large ones.
  std::uint64_t poisson(double mean);

 private:
  std::uint64_t s_[4];
};

// ln(k!), exact sums for small k and Stirling's series beyond.
double log_factorial(std::uint64_t k);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_RANDOM_H
