// The C interface's cost over the C++ layer it wraps: one search at 4,096
// channels, with the peak table read out, through find_peaks and through
// morvelt_search (handle, summary, peak rows, free). BM_Overhead times both
// in alternation within each iteration, so that the ratio it reports
// (c_over_cpp) comes from the same moments of the machine.
//
// Inputs rotate through several seeded spectra so that no branch history is
// learnt from one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "morvelt/analysis.hpp"
#include "morvelt_analysis.h"

namespace {

constexpr int channels = 4096;
constexpr int rotation = 16;

std::vector<double> make_spectrum(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> counts(channels);
  for (int k = 0; k < channels; ++k) {
    double expected = 50.0 + 400.0 * std::exp(-k / 900.0);
    for (int line = 1; line <= 12; ++line) {
      const double centre = channels * line / 13.0 + 0.3 * line;
      const double z = (k - centre) / (3.0 / 2.3548200450309493);
      expected += 3000.0 / (3.0 / 2.3548200450309493 * 2.5066282746310002) * std::exp(-0.5 * z * z);
    }
    counts[static_cast<std::size_t>(k)] =
        static_cast<double>(std::poisson_distribution<long>(expected)(random));
  }
  return counts;
}

const std::vector<std::vector<double>>& spectra() {
  static const std::vector<std::vector<double>> set = [] {
    std::vector<std::vector<double>> s;
    s.reserve(rotation);
    for (int r = 0; r < rotation; ++r) s.push_back(make_spectrum(100 + r));
    return s;
  }();
  return set;
}

// The width as given (range(0) = 1) or automatic (0: estimated each time).
double cpp_search(const std::vector<double>& counts, bool given_width) {
  morvelt::SearchOptions options;
  if (given_width) options.fwhm = 3.0;
  const morvelt::Analysis a = morvelt::find_peaks(counts.data(), counts.size(), options);
  double sum = 0.0;
  for (const morvelt::Peak& p : a.peaks) sum += p.area;
  return sum;
}

double c_search(const std::vector<double>& counts, bool given_width) {
  morvelt_spectrum s;
  morvelt_spectrum_init(&s);
  s.counts = counts.data();
  s.length = static_cast<int32_t>(counts.size());
  morvelt_options o;
  morvelt_options_init(&o);
  if (given_width) {
    o.width = MORVELT_WIDTH_FWHM;
    o.fwhm = 3.0;
  }
  morvelt_result* r = nullptr;
  if (morvelt_search(&s, &o, &r, nullptr) != MORVELT_OK) return NAN;
  morvelt_summary summary;
  summary.struct_size = sizeof summary;
  (void)morvelt_result_summary(r, &summary, nullptr);
  std::vector<morvelt_peak> peaks(static_cast<std::size_t>(summary.peak_count));
  (void)morvelt_result_peaks(r, 0, summary.peak_count, peaks.data(), sizeof(morvelt_peak), nullptr);
  double sum = 0.0;
  for (const morvelt_peak& p : peaks) sum += p.area;
  morvelt_result_free(r);
  return sum;
}

void BM_Cpp(benchmark::State& state) {
  const auto& set = spectra();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cpp_search(set[i++ % rotation], state.range(0)));
}

void BM_C(benchmark::State& state) {
  const auto& set = spectra();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c_search(set[i++ % rotation], state.range(0)));
}

void BM_Overhead(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const auto& set = spectra();
  const bool given = state.range(0) != 0;
  double cpp_seconds = 0.0;
  double c_seconds = 0.0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::vector<double>& counts = set[i % rotation];
    // Alternate which goes first, so that neither always meets a warm cache.
    for (int turn = 0; turn < 2; ++turn) {
      const bool c_first = (i + static_cast<std::size_t>(turn)) % 2 == 0;
      const auto t0 = clock::now();
      benchmark::DoNotOptimize(c_first ? c_search(counts, given) : cpp_search(counts, given));
      const auto t1 = clock::now();
      (c_first ? c_seconds : cpp_seconds) += std::chrono::duration<double>(t1 - t0).count();
    }
    ++i;
  }
  state.counters["c_over_cpp"] = c_seconds / cpp_seconds;
}

}  // namespace

BENCHMARK(BM_Cpp)->ArgName("given_width")->Arg(0)->Arg(1);
BENCHMARK(BM_C)->ArgName("given_width")->Arg(0)->Arg(1);
BENCHMARK(BM_Overhead)->ArgName("given_width")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
