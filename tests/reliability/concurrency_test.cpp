// Reentrancy: many threads call both functions at once, sharing `spectrum`
// and `fwhm_coefficients`, each with its own outputs, and every result must
// equal the serial one bit for bit. Under ThreadSanitizer any shared write
// inside the library is reported as a race.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "morvelt.h"
#include "support/same_bits.h"
#include "synthetic_spectra.h"

namespace {

struct Job {
  const std::vector<double>* spectrum;
  bool calibrated;                          // morvelt_fwhm, else morvelt_dll
  double fwhm;                              // morvelt_dll
  const std::vector<double>* coefficients;  // morvelt_fwhm
  int block_span;
  double sigma_factor;
};

struct Result {
  std::vector<double> filtered, threshold, positions;
  std::vector<int> heights;
  int returned = 0;

  bool operator==(const Result& other) const {
    using morvelt_test::same_bits;
    return returned == other.returned && same_bits(filtered, other.filtered) &&
           same_bits(threshold, other.threshold) && same_bits(positions, other.positions) &&
           same_bits(heights, other.heights);
  }
};

// Outputs are pre-filled the way a careful caller does: zeros in the
// response arrays, an impossible position and height elsewhere.
Result run(const Job& job) {
  const int count = static_cast<int>(job.spectrum->size());
  const auto n = job.spectrum->size();
  Result r{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, -2.0),
           std::vector<int>(n, -7), 0};
  // The library only reads the spectrum and coefficients; the signature is
  // not const, so the shared inputs are passed through a cast.
  double* const spectrum = const_cast<double*>(job.spectrum->data());
  if (job.calibrated) {
    r.returned = morvelt_fwhm(spectrum, r.filtered.data(), r.threshold.data(), r.positions.data(),
                              r.heights.data(), job.sigma_factor, count, 0.0,
                              const_cast<double*>(job.coefficients->data()), job.block_span);
  } else {
    r.returned = morvelt_dll(spectrum, r.filtered.data(), r.threshold.data(), r.positions.data(),
                             job.sigma_factor, count, job.fwhm);
  }
  return r;
}

TEST(Concurrency, ManyThreadsSharingInputsMatchTheSerialResults) {
  const std::vector<int> lengths = {1,   2,   3,   50,   127,  128,  129,  255,  256,  300,
                                    500, 640, 999, 1000, 1024, 1500, 2048, 3000, 4096, 5000};
  std::vector<std::vector<double>> spectra;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    spectra.push_back(
        morvelt::testing::synthetic_spectrum(lengths[i], static_cast<std::uint32_t>(i)));
  }
  // Resolution models, including one whose first block builds no kernel.
  const std::vector<std::vector<double>> models = {
      {2.0, 0.1, 0.001}, {3.0, 0.05, 0.0}, {1.2, 0.0, 0.004}, {-1.0, 0.2, 0.0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();

  std::vector<Job> jobs;
  for (const auto& spectrum : spectra) {
    const int count = static_cast<int>(spectrum.size());
    for (double fwhm : {2.0, 4.5, 9.0, 30.0, 400.0, nan}) {
      jobs.push_back({&spectrum, false, fwhm, nullptr, 0, 3.0});
    }
    for (const auto& model : models) {
      for (int block_span : {0, count, count + 128}) {
        jobs.push_back({&spectrum, true, 0.0, &model, block_span, 2.5});
      }
    }
  }

  std::vector<Result> serial;
  int serial_peaks = 0;
  for (const Job& job : jobs) {
    serial.push_back(run(job));
    if (job.calibrated) serial_peaks += serial.back().returned;
  }
  ASSERT_GT(serial_peaks, 100) << "the spectra should hold peaks, or the comparison proves little";

  const int threads = std::max(16, static_cast<int>(std::thread::hardware_concurrency()));
  constexpr int rounds = 3;
  std::atomic<int> waiting{threads};
  std::vector<int> mismatches(static_cast<std::size_t>(threads), 0);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Start together so that the calls overlap from the first one.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // Each thread walks the jobs from its own offset, so different threads
      // are on the same spectrum with different arguments at once.
      const std::size_t n = jobs.size();
      for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
          const std::size_t j =
              (k + static_cast<std::size_t>(t) * 7 + static_cast<std::size_t>(round)) % n;
          if (!(run(jobs[j]) == serial[j])) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : pool) thread.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
  }
}

}  // namespace
