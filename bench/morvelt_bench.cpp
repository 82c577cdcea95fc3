// Filter and exported functions, fast and scalar side by side, on dense
// spectra and on spectra with 70 % zero channels.
//
// Every benchmark reports ns_per_tap (time per channel and kernel tap, a
// channel costing 2U + 1 taps) and channels_per_s. The exported functions
// are timed twice: in the built library and in a build of the same sources
// with the scalar filter only, both loaded at run time as a host loads them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/filter.h"
#include "core/filter_variants.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "morvelt.h"

namespace {

using morvelt::core::kernel_capacity;

const int channel_counts[] = {1024, 16384, 1048576};
const int widths[] = {2, 4, 10, 20, 40, 80, 160};
constexpr double sigma_factor = 3.0;

// Poisson counts on a slowly falling background; sparse spectra have 70 % of
// their channels set to zero at random, as high-energy regions do.
const std::vector<double>& spectrum(int count, bool sparse) {
  static std::map<std::pair<int, bool>, std::vector<double>> cache;
  auto& values = cache[{count, sparse}];
  if (values.empty()) {
    std::mt19937_64 random(static_cast<std::uint64_t>(count) * 2 + (sparse ? 1 : 0));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    values.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      std::poisson_distribution<int> poisson(20.0 + 200.0 * (1.0 - static_cast<double>(i) / count));
      const int n = poisson(random);
      values[static_cast<std::size_t>(i)] = sparse && unit(random) < 0.7 ? 0.0 : n;
    }
  }
  return values;
}

int half_width(int width) { return static_cast<int>(3.0 * width); }

void set_counters(benchmark::State& state, int count, int width) {
  const double taps = static_cast<double>(count) * (2.0 * half_width(width) + 1.0);
  state.counters["ns_per_tap"] = benchmark::Counter(
      taps * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["channels_per_s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

// args: channels, width, sparse
void bench_filter(benchmark::State& state, morvelt::core::filter_function run) {
  const int count = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const auto& input = spectrum(count, state.range(2) != 0);
  std::vector<double> table(kernel_capacity, 0.0);
  const int u = morvelt::core::build_kernel(width, table.data());
  std::vector<double> filtered(input.size()), threshold(input.size());
  for (auto _ : state) {
    run(input.data(), count, table.data(), u, 0, count, sigma_factor, filtered.data(),
        threshold.data());
    benchmark::DoNotOptimize(filtered.data());
    benchmark::DoNotOptimize(threshold.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, count, width);
}

// The peak locator alone, on the response that the filter gives: the part of
// an exported call that the filter's speed does not change.
void bench_locator(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const auto& input = spectrum(count, state.range(2) != 0);
  std::vector<double> table(kernel_capacity, 0.0);
  const int u = morvelt::core::build_kernel(width, table.data());
  std::vector<double> filtered(input.size()), threshold(input.size()), peaks(input.size());
  morvelt::core::filter_range(input.data(), count, table.data(), u, 0, count, sigma_factor,
                              filtered.data(), threshold.data());
  for (auto _ : state) {
    int found = 0;
    morvelt::core::locate_minima(
        filtered.data(), threshold.data(), count,
        [&](int, double position) { peaks[static_cast<std::size_t>(found++)] = position; });
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  set_counters(state, count, width);
}

struct library {
  decltype(&morvelt_dll) dll;
  decltype(&morvelt_fwhm) fwhm;
};

library load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  return {
      reinterpret_cast<decltype(&morvelt_dll)>(dlsym(handle, "_Z11morvelt_dllPdS_S_S_did")),
      reinterpret_cast<decltype(&morvelt_fwhm)>(dlsym(handle, "_Z12morvelt_fwhmPdS_S_S_PididS_i"))};
}

void bench_dll(benchmark::State& state, const library* lib) {
  const int count = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  auto input = spectrum(count, state.range(2) != 0);
  std::vector<double> filtered(input.size()), threshold(input.size()), peaks(input.size());
  for (auto _ : state) {
    lib->dll(input.data(), filtered.data(), threshold.data(), peaks.data(), sigma_factor, count,
             width);
    benchmark::DoNotOptimize(peaks.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, count, width);
}

// A flat resolution model whose block kernels all have the given width.
void bench_fwhm(benchmark::State& state, const library* lib) {
  const int count = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  auto input = spectrum(count, state.range(2) != 0);
  std::vector<double> filtered(input.size(), 0.0), threshold(input.size(), 0.0),
      positions(input.size());
  std::vector<int> heights(input.size());
  double coefficients[3] = {width * 2.355 / 1.5 * (1.0 + 1e-12), 0.0, 0.0};
  for (auto _ : state) {
    const int found = lib->fwhm(input.data(), filtered.data(), threshold.data(), positions.data(),
                                heights.data(), sigma_factor, count, 0.0, coefficients, count);
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  set_counters(state, count, width);
}

// The clock the CPU runs at under load: a chain of dependent integer
// additions retires one per cycle.
void bench_clock(benchmark::State& state) {
  constexpr std::int64_t rounds = 10000000;
  for (auto _ : state) {
    std::uint64_t x = 0;
    for (std::int64_t i = 0; i < rounds; ++i) {
      __asm__ volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(x));
    }
    benchmark::DoNotOptimize(x);
  }
  state.counters["GHz"] = benchmark::Counter(static_cast<double>(rounds) * 10 * 1e-9,
                                             benchmark::Counter::kIsIterationInvariantRate);
}

void add_shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "width", "sparse"})->Unit(benchmark::kMicrosecond)->MinTime(0.05);
  for (const int count : channel_counts) {
    for (const int width : widths) {
      for (const int sparse : {0, 1}) b->Args({count, width, sparse});
    }
  }
}

library fast_library;
library scalar_library;

void register_all() {
  fast_library = load(MORVELT_LIBRARY_PATH);
  scalar_library = load(MORVELT_REFERENCE_PATH);
  const auto variants = morvelt::core::supported_filter_variants();
  for (int i = 0; i < variants.size; ++i) {
    const auto& v = variants.items[i];
    add_shapes(benchmark::RegisterBenchmark((std::string("filter/") + v.name).c_str(), bench_filter,
                                            v.run));
  }
  add_shapes(
      benchmark::RegisterBenchmark("filter/dispatch", bench_filter, &morvelt::core::filter_range));
  add_shapes(benchmark::RegisterBenchmark("locator", bench_locator));
  add_shapes(benchmark::RegisterBenchmark("morvelt_dll/fast", bench_dll, &fast_library));
  add_shapes(benchmark::RegisterBenchmark("morvelt_dll/scalar", bench_dll, &scalar_library));
  add_shapes(benchmark::RegisterBenchmark("morvelt_fwhm/fast", bench_fwhm, &fast_library));
  add_shapes(benchmark::RegisterBenchmark("morvelt_fwhm/scalar", bench_fwhm, &scalar_library));
  benchmark::RegisterBenchmark("clock", bench_clock)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
