// The parts of a search (kernel, filter variants, locator) and the whole
// exported calls, fast and scalar side by side, on dense spectra and on
// spectra with 70 % zero channels.
//
// Every benchmark rotates through several spectra drawn with different seeds
// (at least four, and at least 2^18 channels in all), so that the branch
// predictor cannot learn one spectrum's pattern. Each reports ns_per_tap
// (time per channel and kernel tap, a channel costing 2U + 1 taps),
// ns_per_channel and channels_per_s. The exported functions are timed in the
// built library and in a build of the same sources with the scalar filter,
// the plain locator and the plain block pass, both loaded at run time as a
// host loads them; with MORVELT_BENCH_BASELINE set to the path of an earlier
// build of the library, that one is timed too, in the same run.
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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/filter.h"
#include "core/filter_variants.h"
#include "core/kernel.h"
#include "core/locator.h"
#include "core/resolution.h"
#include "morvelt.h"
#include "support/poisson_counts.h"

namespace {

using morvelt::core::kernel_capacity;

const int channel_counts[] = {1024, 16384, 1048576};
// Half-widths U; the kernel width is (U + 0.5) / 3, so that trunc(3 w) = U.
const int half_widths[] = {6, 12, 30, 60, 120, 240, 499};
constexpr double sigma_factor = 3.0;
constexpr int rotation_channels = 1 << 18;
constexpr int min_rotation = 4;

double kernel_width(int half_width) { return (half_width + 0.5) / 3.0; }

using spectrum_set = std::vector<std::vector<double>>;

// Poisson counts on a slowly falling background; sparse spectra have 70 % of
// their channels set to zero at random, as high-energy regions do.
std::vector<double> draw_spectrum(int count, bool sparse, std::uint64_t seed) {
  const auto n = static_cast<std::size_t>(count);
  std::vector<double> mean(n);
  for (int i = 0; i < count; ++i) {
    mean[static_cast<std::size_t>(i)] = 20.0 + 200.0 * (1.0 - static_cast<double>(i) / count);
  }
  return morvelt_test::poisson_counts_with_zeros(mean, std::vector<double>(n, sparse ? 0.7 : 0.0),
                                                 seed);
}

const spectrum_set& spectra(int count, bool sparse) {
  static std::map<std::pair<int, bool>, spectrum_set> cache;
  spectrum_set& set = cache[{count, sparse}];
  if (set.empty()) {
    const int n =
        rotation_channels / count > min_rotation ? rotation_channels / count : min_rotation;
    for (int k = 0; k < n; ++k) {
      const auto seed = static_cast<std::uint64_t>(count) * 2 + (sparse ? 1 : 0) +
                        1000003 * static_cast<std::uint64_t>(k);
      set.push_back(draw_spectrum(count, sparse, seed));
    }
  }
  return set;
}

// The next spectrum of the rotation.
class rotation {
 public:
  explicit rotation(const spectrum_set& set) : set_(set) {}
  std::vector<double>& next() {
    at_ = at_ + 1 == set_.size() ? 0 : at_ + 1;
    return const_cast<std::vector<double>&>(set_[at_]);  // the exports take double* const
  }

 private:
  const spectrum_set& set_;
  std::size_t at_ = 0;
};

void set_counters(benchmark::State& state, int count, double taps_per_channel) {
  const double channels = static_cast<double>(count);
  state.counters["ns_per_tap"] = benchmark::Counter(
      channels * taps_per_channel * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["ns_per_channel"] = benchmark::Counter(
      channels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["channels_per_s"] =
      benchmark::Counter(channels, benchmark::Counter::kIsIterationInvariantRate);
}

void set_counters(benchmark::State& state, int count, int half_width) {
  set_counters(state, count, 2.0 * half_width + 1.0);
}

struct shape {
  int count;
  int half_width;
  bool sparse;
};

shape shape_of(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0};
}

// The kernel alone: U + 1 calls of exp.
void bench_kernel(benchmark::State& state) {
  const int u = static_cast<int>(state.range(0));
  std::vector<double> table(kernel_capacity, 0.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvelt::core::build_kernel(kernel_width(u), table.data()));
    benchmark::ClobberMemory();
  }
}

// args: channels, half_width, sparse
void bench_filter(benchmark::State& state, morvelt::core::FilterFunction run) {
  const shape s = shape_of(state);
  rotation inputs(spectra(s.count, s.sparse));
  std::vector<double> table(kernel_capacity, 0.0);
  const int u = morvelt::core::build_kernel(kernel_width(s.half_width), table.data());
  const auto n = static_cast<std::size_t>(s.count);
  std::vector<double> filtered(n), threshold(n);
  for (auto _ : state) {
    run(inputs.next().data(), s.count, table.data(), u, 0, s.count, sigma_factor, filtered.data(),
        threshold.data());
    benchmark::DoNotOptimize(filtered.data());
    benchmark::DoNotOptimize(threshold.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, s.count, u);
}

// The peak locator alone, on the responses that the filter gives: the part of
// an exported call that the filter's speed does not change. peak_share is the
// fraction of channels reported.
template <bool plain>
void bench_locator(benchmark::State& state) {
  const shape s = shape_of(state);
  const spectrum_set& set = spectra(s.count, s.sparse);
  std::vector<double> table(kernel_capacity, 0.0);
  const int u = morvelt::core::build_kernel(kernel_width(s.half_width), table.data());
  const auto n = static_cast<std::size_t>(s.count);
  spectrum_set filtered(set.size(), std::vector<double>(n));
  spectrum_set threshold(set.size(), std::vector<double>(n));
  for (std::size_t k = 0; k < set.size(); ++k) {
    morvelt::core::filter_range(set[k].data(), s.count, table.data(), u, 0, s.count, sigma_factor,
                                filtered[k].data(), threshold[k].data());
  }
  std::vector<double> peaks(n);
  std::size_t at = 0;
  double reported = 0.0;
  for (auto _ : state) {
    int found = 0;
    const auto sink = [&](int, double position) {
      peaks[static_cast<std::size_t>(found++)] = position;
    };
    if constexpr (plain) {
      morvelt::core::locate_minima_scalar(filtered[at].data(), threshold[at].data(), s.count, sink);
    } else {
      morvelt::core::locate_minima(filtered[at].data(), threshold[at].data(), s.count, sink);
    }
    reported += found;
    at = at + 1 == set.size() ? 0 : at + 1;
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  set_counters(state, s.count, u);
  state.counters["peak_share"] =
      reported / (static_cast<double>(state.iterations()) * static_cast<double>(s.count));
}

struct library {
  decltype(&morvelt_dll) dll = nullptr;
  decltype(&morvelt_fwhm) fwhm = nullptr;
};

library load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  library lib;
  lib.dll = reinterpret_cast<decltype(&morvelt_dll)>(dlsym(handle, "_Z11morvelt_dllPdS_S_S_did"));
  lib.fwhm =
      reinterpret_cast<decltype(&morvelt_fwhm)>(dlsym(handle, "_Z12morvelt_fwhmPdS_S_S_PididS_i"));
  if (lib.dll == nullptr || lib.fwhm == nullptr) {
    std::fprintf(stderr, "%s lacks the exported functions\n", path);
    std::exit(1);
  }
  return lib;
}

void bench_dll(benchmark::State& state, const library* lib) {
  const shape s = shape_of(state);
  rotation inputs(spectra(s.count, s.sparse));
  const auto n = static_cast<std::size_t>(s.count);
  std::vector<double> filtered(n), threshold(n), peaks(n);
  for (auto _ : state) {
    lib->dll(inputs.next().data(), filtered.data(), threshold.data(), peaks.data(), sigma_factor,
             s.count, kernel_width(s.half_width));
    benchmark::DoNotOptimize(peaks.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, s.count, s.half_width);
}

// Taps per channel that the blocks' kernels have, on average over the
// channels (the last block's count as every other's).
double mean_taps(const double* coefficients, int count) {
  using namespace morvelt::core;
  const int blocks = block_count(count);
  double taps = 0.0;
  for (int b = 0; b < blocks; ++b) {
    const double w = block_kernel_width(modelled_fwhm(coefficients, evaluation_channel(b)));
    taps += 2.0 * kernel_half_width(w) + 1.0;
  }
  return taps / blocks;
}

// The calibrated search on a flat resolution model (every block's kernel the
// given one) or on a rising one (widths from 0.8 to 1.0 times the given one
// along the spectrum, so that every block builds its own kernel).
template <bool rising>
void bench_fwhm(benchmark::State& state, const library* lib) {
  const shape s = shape_of(state);
  rotation inputs(spectra(s.count, s.sparse));
  const auto n = static_cast<std::size_t>(s.count);
  std::vector<double> filtered(n, 0.0), threshold(n, 0.0), positions(n);
  std::vector<int> heights(n);
  const double fwhm = kernel_width(s.half_width) * 2.355 / 1.5;
  double coefficients[3] = {fwhm, 0.0, 0.0};
  if (rising) {
    coefficients[0] = 0.8 * fwhm;
    coefficients[2] = 0.2 * fwhm / s.count;
  }
  for (auto _ : state) {
    const int found =
        lib->fwhm(inputs.next().data(), filtered.data(), threshold.data(), positions.data(),
                  heights.data(), sigma_factor, s.count, 0.0, coefficients, s.count);
    benchmark::DoNotOptimize(found);
    benchmark::ClobberMemory();
  }
  set_counters(state, s.count, mean_taps(coefficients, s.count));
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

#if defined(__x86_64__) || defined(__i386__)
// The exact square root that every channel's threshold needs, as the AVX2
// filter takes it: independent 256-bit square roots, four channels each. At
// small widths it bounds the filter beside the taps.
__attribute__((target("avx2"))) void bench_sqrt(benchmark::State& state) {
  constexpr int channels = 4096;
  std::vector<double> in(channels, 1234.5), out(channels);
  for (auto _ : state) {
    for (int i = 0; i < channels; i += 4) {
      _mm256_storeu_pd(out.data() + i, _mm256_sqrt_pd(_mm256_loadu_pd(in.data() + i)));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_channel"] = benchmark::Counter(
      channels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

void add_shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "half_width", "sparse"})->Unit(benchmark::kMicrosecond)->MinTime(0.05);
  for (const int count : channel_counts) {
    for (const int u : half_widths) {
      for (const int sparse : {0, 1}) b->Args({count, u, sparse});
    }
  }
}

library fast_library;
library scalar_library;
library baseline_library;

void register_all() {
  fast_library = load(MORVELT_LIBRARY_PATH);
  scalar_library = load(MORVELT_REFERENCE_PATH);
  const char* baseline = std::getenv("MORVELT_BENCH_BASELINE");
  if (baseline != nullptr && *baseline != '\0') baseline_library = load(baseline);

  auto* kernel = benchmark::RegisterBenchmark("kernel", bench_kernel);
  kernel->ArgName("half_width")->Unit(benchmark::kNanosecond)->MinTime(0.05);
  for (const int u : half_widths) kernel->Arg(u);

  const auto variants = morvelt::core::supported_filter_variants();
  for (int i = 0; i < variants.size; ++i) {
    const auto& v = variants.items[i];
    add_shapes(benchmark::RegisterBenchmark((std::string("filter/") + v.name).c_str(), bench_filter,
                                            v.run));
  }
  add_shapes(
      benchmark::RegisterBenchmark("filter/dispatch", bench_filter, &morvelt::core::filter_range));
  add_shapes(benchmark::RegisterBenchmark("locator/fast", bench_locator<false>));
  add_shapes(benchmark::RegisterBenchmark("locator/scalar", bench_locator<true>));
  const std::pair<const char*, const library*> libraries[] = {
      {"fast", &fast_library}, {"scalar", &scalar_library}, {"baseline", &baseline_library}};
  for (const auto& [name, lib] : libraries) {
    if (lib->dll == nullptr) continue;
    const std::string suffix = std::string("/") + name;
    add_shapes(benchmark::RegisterBenchmark(("morvelt_dll" + suffix).c_str(), bench_dll, lib));
    add_shapes(
        benchmark::RegisterBenchmark(("morvelt_fwhm" + suffix).c_str(), bench_fwhm<false>, lib));
  }
  add_shapes(
      benchmark::RegisterBenchmark("morvelt_fwhm_rising/fast", bench_fwhm<true>, &fast_library));
  benchmark::RegisterBenchmark("clock", bench_clock)->Unit(benchmark::kMillisecond);
#if defined(__x86_64__) || defined(__i386__)
  if (morvelt::core::cpu_supports(morvelt::core::CpuFeature::avx2)) {
    benchmark::RegisterBenchmark("sqrt", bench_sqrt)->Unit(benchmark::kMicrosecond);
  }
#endif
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
