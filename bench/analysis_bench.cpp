// The analysis layer's cost beside the library's own: a whole layer search
// against the library calls it makes (both passes over the extended
// spectrum), and the batch entry against independent single-thread calls.
//
// Inputs rotate through several seeded spectra so that no branch history is
// learnt from one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "analysis/extension.h"
#include "analysis/fit/region_fit.h"
#include "analysis/search_pass.h"
#include "analysis/stages.h"
#include "analysis/step_test.h"
#include "morvelt.h"
#include "morvelt/analysis.hpp"
#include "support/gaussian_lines.h"
#include "support/poisson_counts.h"

namespace {

constexpr int channels = 4096;
constexpr int rotation = 16;

// Poisson counts on a falling continuum with a few lines, of FWHM
// fwhm + rise * channel.
std::vector<double> make_spectrum(int count, double fwhm, std::uint64_t seed, double rise = 0.0) {
  std::vector<double> expected(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    expected[static_cast<std::size_t>(k)] = 50.0 + 400.0 * std::exp(-k / 900.0);
  for (int line = 1; line <= 12; ++line) {
    const double centre = count * line / 13.0 + 0.3 * line;
    morvelt_test::add_line(expected, centre, fwhm + rise * centre, 3000.0);
  }
  return morvelt_test::poisson_counts(expected, seed);
}

const std::vector<std::vector<double>>& spectra(double fwhm) {
  static std::vector<std::vector<double>> cache[64];
  auto& set = cache[static_cast<int>(fwhm) % 64];
  if (set.empty()) {
    for (int r = 0; r < rotation; ++r) set.push_back(make_spectrum(channels, fwhm, 100 + r));
  }
  return set;
}

void per_channel(benchmark::State& state) {
  state.counters["ns_per_channel"] = benchmark::Counter(
      channels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int long_channels = 16384;

// Spectra of 16,384 channels with lines of one FWHM (rise 0), or of FWHM
// 9.6 + 0.00053 x, rising as a semiconductor's does (rise 1).
const std::vector<std::vector<double>>& long_spectra(double fwhm, bool rise) {
  static std::vector<std::vector<double>> cache[2][64];
  auto& set = cache[rise ? 1 : 0][static_cast<int>(fwhm) % 64];
  for (int r = static_cast<int>(set.size()); r < rotation; ++r) {
    set.push_back(rise ? make_spectrum(long_channels, 9.6, 300 + r, 0.00053)
                       : make_spectrum(long_channels, fwhm, 200 + r));
  }
  return set;
}

// The peaks' width estimated from the spectrum, as a search given no width
// does before it searches.
void BM_WidthEstimate(benchmark::State& state) {
  const auto& set = long_spectra(static_cast<double>(state.range(0)), state.range(0) == 0);
  int r = 0;
  for (auto _ : state) {
    const auto& counts = set[static_cast<std::size_t>(r++ % rotation)];
    const morvelt::SpectrumView view{counts.data(), counts.size(), 0, nullptr, nullptr, {}, {}};
    morvelt::WidthChoice choice;
    benchmark::DoNotOptimize(morvelt::analysis::estimate_width(view, 3.0, choice));
    benchmark::DoNotOptimize(choice);
  }
}

// A search with no width given (given:0) beside the same search given the
// width it estimated (given:1), and given one width, the estimate's at
// mid-spectrum (given:2): what the estimate costs, and what searching with
// a width that changes along the spectrum costs.
void BM_AutomaticWidth(benchmark::State& state) {
  const auto& set = long_spectra(0.0, true);
  std::vector<morvelt::SearchOptions> options(set.size());
  for (std::size_t k = 0; k < set.size(); ++k) {
    const morvelt::Resolution m = morvelt::find_peaks(set[k].data(), set[k].size()).width.fwhm;
    if (state.range(0) == 1) options[k].resolution = m;
    if (state.range(0) == 2) options[k].fwhm = m.fwhm(0.5 * long_channels);
  }
  int r = 0;
  for (auto _ : state) {
    const std::size_t k = static_cast<std::size_t>(r++ % rotation);
    benchmark::DoNotOptimize(morvelt::find_peaks(set[k].data(), set[k].size(), options[k]));
  }
}

// 4,096 channels with 20 lines of FWHM 4 (areas 1,000 to 20,000, two pairs
// 1.5 FWHM apart) on a falling continuum: a whole search with the fit
// (fit:1) and without (fit:0); the difference is the fitting stage.
const std::vector<std::vector<double>>& twenty_line_spectra() {
  static std::vector<std::vector<double>> set;
  if (!set.empty()) return set;
  for (int r = 0; r < rotation; ++r) {
    std::mt19937_64 random(500 + r);
    std::vector<double> expected(channels);
    for (int k = 0; k < channels; ++k) {
      expected[static_cast<std::size_t>(k)] = 30.0 + 300.0 * std::exp(-k / 1200.0);
    }
    const double s = 4.0 / 2.3548200450309493 * std::sqrt(2.0);
    for (int line = 0; line < 20; ++line) {
      const double centre = 100.0 + 200.0 * line + (line == 7 || line == 13 ? -194.0 : 0.0);
      const double area = 1000.0 * (1 + line % 20);
      for (int k = 0; k < channels; ++k) {
        const double lo = (k - 0.5 - centre) / s;
        expected[static_cast<std::size_t>(k)] +=
            area * 0.5 * (std::erf(lo + 1.0 / s) - std::erf(lo));
      }
    }
    std::vector<double> counts(expected.size());
    for (std::size_t k = 0; k < counts.size(); ++k) {
      counts[k] = static_cast<double>(std::poisson_distribution<long>(expected[k])(random));
    }
    set.push_back(std::move(counts));
  }
  return set;
}

void BM_FitStage(benchmark::State& state) {
  const auto& set = twenty_line_spectra();
  morvelt::SearchOptions options;
  options.fwhm = 4.0;
  options.fit = state.range(0) != 0;
  int r = 0;
  std::size_t peaks = 0;
  for (auto _ : state) {
    const auto& counts = set[static_cast<std::size_t>(r++ % rotation)];
    const morvelt::Analysis a = morvelt::find_peaks(counts.data(), counts.size(), options);
    peaks += a.peaks.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["peaks"] =
      benchmark::Counter(static_cast<double>(peaks), benchmark::Counter::kAvgIterations);
}

void BM_Layer(benchmark::State& state) {
  const double fwhm = static_cast<double>(state.range(0));
  const auto& set = spectra(fwhm);
  morvelt::SearchOptions options;
  options.fwhm = fwhm;
  int r = 0;
  for (auto _ : state) {
    const auto& counts = set[static_cast<std::size_t>(r++ % rotation)];
    benchmark::DoNotOptimize(morvelt::find_peaks(counts.data(), counts.size(), options));
  }
  per_channel(state);
}

// The library's own time for the same two passes: the detection and the
// resolving kernel over the spectrum and its two margins, as two exported
// calls (the layer runs the library's core over the same channels).
void BM_LibraryCallsOfTheLayer(benchmark::State& state) {
  const double fwhm = static_cast<double>(state.range(0));
  const auto& set = spectra(fwhm);
  const double detect = morvelt::analysis::detection.width(fwhm);
  const double resolve = morvelt::analysis::resolving_rule.width(fwhm);
  const int margin = morvelt::analysis::kernel_half_width(detect) + 2;
  const int length = channels + 2 * margin;
  std::vector<double> extended(static_cast<std::size_t>(length), 0.0), filtered(extended.size()),
      threshold(extended.size()), peaks(extended.size());
  int r = 0;
  for (auto _ : state) {
    const auto& counts = set[static_cast<std::size_t>(r++ % rotation)];
    std::copy(counts.begin(), counts.end(), extended.begin() + margin);
    morvelt_dll(extended.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, length,
                detect);
    morvelt_dll(extended.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, length,
                resolve);
    benchmark::DoNotOptimize(peaks.data());
  }
  per_channel(state);
}

// A user's plain call at kernel width = FWHM, for scale.
void BM_PlainLibraryCall(benchmark::State& state) {
  const double fwhm = static_cast<double>(state.range(0));
  const auto& set = spectra(fwhm);
  std::vector<double> filtered(channels), threshold(channels), peaks(channels);
  int r = 0;
  for (auto _ : state) {
    auto& counts = const_cast<std::vector<double>&>(set[static_cast<std::size_t>(r++ % rotation)]);
    morvelt_dll(counts.data(), filtered.data(), threshold.data(), peaks.data(), 3.0, channels,
                fwhm);
    benchmark::DoNotOptimize(peaks.data());
  }
  per_channel(state);
}

// The step test's local fit for one candidate whose sides differ: a peak on
// the shoulder of a smoothed step, so that every step place is tried.
void BM_StepFit(benchmark::State& state) {
  const double fwhm = static_cast<double>(state.range(0));
  const double s = fwhm / morvelt_test::fwhm_per_sigma;
  std::vector<morvelt::analysis::Extended> set;
  // The extended spectra refer to their counts.
  std::vector<std::vector<double>> kept(rotation);
  for (int r = 0; r < rotation; ++r) {
    std::vector<double> expected(1024);
    for (int k = 0; k < 1024; ++k) {
      const double step = 300.0 * 0.5 * std::erfc((k - 500.0) / (s * std::sqrt(2.0)));
      const double peak = morvelt_test::gaussian(k, 1500.0, 505.0 + 0.1 * r, fwhm);
      expected[static_cast<std::size_t>(k)] = 200.0 + step + peak;
    }
    std::vector<double>& counts = kept[static_cast<std::size_t>(r)];
    counts = morvelt_test::poisson_counts(expected, 500 + r);
    set.push_back(morvelt::analysis::extend(counts.data(), 1024, 0, 8, 8));
  }
  const std::vector<double> none;
  int r = 0;
  for (auto _ : state) {
    const auto& e = set[static_cast<std::size_t>(r % rotation)];
    benchmark::DoNotOptimize(
        morvelt::analysis::looks_like_step(e, 505.0 + 0.1 * (r % rotation), fwhm, none));
    ++r;
  }
}

// One region fit alone, the fitting stage's unit of work: a window of 3 FWHM
// either side of its lines on a falling continuum, one line (members:1) or
// three 1.5 FWHM apart (members:3), of FWHM 3 or 12, plain (tail:0) or with
// a low-energy tail free (tail:1), started where a search would start it.
void BM_RegionFit(benchmark::State& state) {
  namespace fit = morvelt::analysis::fit;
  const double fwhm = static_cast<double>(state.range(0));
  const int members = static_cast<int>(state.range(1));
  const double spacing = 1.5 * fwhm;
  const int count = static_cast<int>(std::ceil((6.0 + (members - 1) * 1.5) * fwhm)) + 1;
  const double first_line = 3.0 * fwhm;
  std::vector<std::vector<double>> set;
  for (int r = 0; r < rotation; ++r) {
    std::vector<double> expected(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      expected[static_cast<std::size_t>(k)] = 120.0 * std::exp(-k / (20.0 * fwhm));
    }
    for (int m = 0; m < members; ++m) {
      morvelt_test::add_line(expected, first_line + m * spacing + 0.05 * r, fwhm, 4000.0);
    }
    set.push_back(morvelt_test::poisson_counts(expected, 800 + r));
  }
  fit::RegionModel model;
  model.count = count;
  model.width_prior = fwhm;
  model.width_prior_sd = 0.05 * fwhm;
  model.tail = state.range(2) != 0;
  model.tail_length = 0.5 * fwhm;
  std::vector<fit::Member> start;
  for (int m = 0; m < members; ++m) start.push_back({3500.0, first_line + m * spacing + 0.3});
  fit::FitScratch scratch;
  int r = 0;
  for (auto _ : state) {
    const auto& counts = set[static_cast<std::size_t>(r++ % rotation)];
    benchmark::DoNotOptimize(fit::fit_region(counts.data(), model, start.data(), members, scratch));
  }
}

// A spectrum with a line every 3 FWHM (FWHM 3), taken through the stages
// up to the one timed, so that the per-candidate loops can be timed alone:
// as windows over the candidates sorted by position, and in their plain
// statement, every candidate against every one.
struct DenseScene {
  std::unique_ptr<morvelt::analysis::Workspace> arrays;
  std::unique_ptr<morvelt::analysis::Search> search;
  std::vector<double> counts;
  std::vector<morvelt::analysis::Candidate> detected;
  std::vector<morvelt::analysis::Candidate> minima;
  std::vector<morvelt::analysis::Candidate> resolved;
};

std::vector<double> peak_dense_spectrum(int count, std::uint64_t seed) {
  constexpr double fwhm = 3.0;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> area(300.0, 30000.0);
  std::vector<double> expected(static_cast<std::size_t>(count), 80.0);
  const double s = fwhm / 2.3548200450309493 * std::sqrt(2.0);
  for (int line = 0;; ++line) {
    const double centre = 10.0 + line * 3.0 * fwhm;
    if (!(centre < count - 10.0)) break;
    const double a = area(random);
    const int from = std::max(0, static_cast<int>(centre - 6.0 * fwhm));
    const int to = std::min(count, static_cast<int>(centre + 6.0 * fwhm));
    for (int k = from; k < to; ++k) {
      const double lo = (k - 0.5 - centre) / s;
      expected[static_cast<std::size_t>(k)] += a * 0.5 * (std::erf(lo + 1.0 / s) - std::erf(lo));
    }
  }
  std::vector<double> counts(expected.size());
  for (std::size_t k = 0; k < counts.size(); ++k) {
    counts[k] = static_cast<double>(std::poisson_distribution<long>(expected[k])(random));
  }
  return counts;
}

const DenseScene& dense_scene(int count) {
  static std::vector<std::unique_ptr<DenseScene>> scenes;
  for (const auto& scene : scenes) {
    if (static_cast<int>(scene->counts.size()) == count) return *scene;
  }
  auto scene = std::make_unique<DenseScene>();
  scene->counts = peak_dense_spectrum(count, 700 + static_cast<std::uint64_t>(count));
  scene->arrays = std::make_unique<morvelt::analysis::Workspace>();
  scene->search = std::make_unique<morvelt::analysis::Search>(*scene->arrays);
  morvelt::analysis::Search& search = *scene->search;
  const morvelt::SpectrumView view{
      scene->counts.data(), scene->counts.size(), 0, nullptr, nullptr, {}, {}};
  morvelt::SearchOptions options;
  options.fwhm = 3.0;
  morvelt::analysis::plan(view, options, search);
  morvelt::analysis::extend(view, search);
  morvelt::analysis::detect(search);
  scene->detected = search.candidates;
  morvelt::analysis::resolve(search);
  scene->minima = morvelt::analysis::minima_of(search, search.resolve);
  scene->resolved = search.candidates;
  scenes.push_back(std::move(scene));
  return *scenes.back();
}

void per_channel_of(benchmark::State& state, int count) {
  state.counters["ns_per_channel"] = benchmark::Counter(
      count * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["candidates"] = static_cast<double>(dense_scene(count).resolved.size());
}

// The resolve stage's pairing of the resolving minima with the detected
// candidates (plain:1 every pair).
void BM_ResolveDense(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const DenseScene& scene = dense_scene(count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        state.range(1) != 0
            ? morvelt::analysis::resolve_candidates_plain(scene.detected, scene.minima)
            : morvelt::analysis::resolve_candidates(scene.detected, scene.minima));
  }
  per_channel_of(state, count);
}

// The measure stage's areas (plain:1 every candidate for every one).
void BM_AreasDense(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const DenseScene& scene = dense_scene(count);
  std::vector<morvelt::analysis::Candidate> work;
  for (auto _ : state) {
    work = scene.resolved;
    if (state.range(1) != 0) {
      morvelt::analysis::estimate_areas_plain(work);
    } else {
      morvelt::analysis::estimate_areas(work);
    }
    benchmark::DoNotOptimize(work.data());
  }
  per_channel_of(state, count);
}

// The whole layer on the same spectrum, for the stages' share.
void BM_LayerDense(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const DenseScene& scene = dense_scene(count);
  morvelt::SearchOptions options;
  options.fwhm = 3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        morvelt::find_peaks(scene.counts.data(), scene.counts.size(), options));
  }
  per_channel_of(state, count);
}

constexpr int batch_size = 960;  // divisible by every thread count benchmarked

const std::vector<std::vector<double>>& batch() {
  static std::vector<std::vector<double>> set;
  if (set.empty()) {
    for (int k = 0; k < batch_size; ++k) set.push_back(make_spectrum(channels, 4.0, 1000 + k));
  }
  return set;
}

// The batch entry with `threads` threads over 256 spectra.
void BM_Batch(benchmark::State& state) {
  const auto& set = batch();
  std::vector<morvelt::SpectrumView> views;
  for (const auto& s : set) views.push_back({s.data(), s.size(), 0, nullptr, nullptr, {}, {}});
  morvelt::SearchOptions options;
  options.fwhm = 4.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        morvelt::find_peaks_many(views, options, static_cast<unsigned>(state.range(0))));
  }
  state.SetItemsProcessed(state.iterations() * batch_size);
}

// Independent single calls, one stream per benchmark thread: the scaling the
// batch entry is held to. Each thread keeps its results, as the batch does.
void BM_IndependentCalls(benchmark::State& state) {
  const auto& set = batch();
  morvelt::SearchOptions options;
  options.fwhm = 4.0;
  const int per_thread = batch_size / state.threads();
  for (auto _ : state) {
    std::vector<morvelt::Analysis> results;
    results.reserve(static_cast<std::size_t>(per_thread));
    for (int k = 0; k < per_thread; ++k) {
      const auto& s = set[static_cast<std::size_t>(state.thread_index()) *
                              static_cast<std::size_t>(per_thread) +
                          static_cast<std::size_t>(k)];
      results.push_back(morvelt::find_peaks(s.data(), s.size(), options));
    }
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(state.iterations() * per_thread);
}

// The same independent calls timed as the batch is: from the moment all
// threads are told to start until the last has finished (its own results
// freed). Google Benchmark's threads above report the mean of each thread's
// own time, which leaves out the wait for the slowest.
class Crew {
 public:
  Crew(int count, std::function<void(int)> share) : share_(std::move(share)) {
    for (int t = 0; t < count; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void round() {
    std::unique_lock<std::mutex> guard(lock_);
    running_ = static_cast<int>(threads_.size());
    ++generation_;
    start_.notify_all();
    done_.wait(guard, [this] { return running_ == 0; });
  }

 private:
  void serve(int t) {
    std::unique_lock<std::mutex> guard(lock_);
    long seen = 0;
    for (;;) {
      start_.wait(guard, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      guard.unlock();
      share_(t);
      guard.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }
  std::function<void(int)> share_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable start_, done_;
  long generation_ = 0;
  int running_ = 0;
  bool stop_ = false;
};

void BM_IndependentCallsWall(benchmark::State& state) {
  const auto& set = batch();
  morvelt::SearchOptions options;
  options.fwhm = 4.0;
  const int threads = static_cast<int>(state.range(0));
  const int per_thread = batch_size / threads;
  Crew crew(threads, [&](int t) {
    std::vector<morvelt::Analysis> results;
    results.reserve(static_cast<std::size_t>(per_thread));
    for (int k = 0; k < per_thread; ++k) {
      const auto& s = set[static_cast<std::size_t>(t) * static_cast<std::size_t>(per_thread) +
                          static_cast<std::size_t>(k)];
      results.push_back(morvelt::find_peaks(s.data(), s.size(), options));
    }
    benchmark::DoNotOptimize(results.data());
  });
  for (auto _ : state) crew.round();
  state.SetItemsProcessed(state.iterations() * batch_size);
}

// Minor page faults of this process so far.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Ordinary spectra (a falling continuum and twelve lines) or peak-dense ones
// (a line every 3 FWHM) of `count` channels, FWHM 3: fewer of them at the
// large sizes, where one is already far beyond the caches.
const std::vector<std::vector<double>>& sized_spectra(int count, bool dense) {
  static std::vector<std::pair<long, std::vector<std::vector<double>>>> cache;
  const long key = 2L * count + (dense ? 1 : 0);
  for (const auto& entry : cache) {
    if (entry.first == key) return entry.second;
  }
  std::vector<std::vector<double>> set;
  const int n = count >= (1 << 20) ? 2 : rotation;
  for (int r = 0; r < n; ++r) {
    const auto seed = static_cast<std::uint64_t>(900 + r + count);
    set.push_back(dense ? peak_dense_spectrum(count, seed) : make_spectrum(count, 3.0, seed));
  }
  cache.emplace_back(key, std::move(set));
  return cache.back().second;
}

// Per channel, and the minor page faults per search after the first.
template <class Call>
void sized_run(benchmark::State& state, int count, const std::vector<std::vector<double>>& set,
               Call call) {
  benchmark::DoNotOptimize(call(set[0]));
  const long before = minor_faults();
  std::size_t r = 0;
  for (auto _ : state) benchmark::DoNotOptimize(call(set[r++ % set.size()]));
  state.counters["faults"] =
      static_cast<double>(minor_faults() - before) /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ns_per_channel"] = benchmark::Counter(
      count * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The layer at FWHM 3 by size, ordinary (dense:0) and a line every 3 FWHM
// (dense:1), with the width given (auto:0) or estimated (auto:1).
void BM_LayerBySize(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& set = sized_spectra(count, state.range(1) != 0);
  morvelt::SearchOptions options;
  if (state.range(2) == 0) options.fwhm = 3.0;
  sized_run(state, count, set, [&](const std::vector<double>& counts) {
    return morvelt::find_peaks(counts.data(), counts.size(), options);
  });
}

// The fitting stage's share by kind of spectrum: the layer at FWHM 3 with
// the width given, without the fit (fit:0) and with it (fit:1), ordinary
// (dense:0) and a line every 3 FWHM (dense:1).
void BM_FitBySize(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& set = sized_spectra(count, state.range(1) != 0);
  morvelt::SearchOptions options;
  options.fwhm = 3.0;
  options.fit = state.range(2) != 0;
  sized_run(state, count, set, [&](const std::vector<double>& counts) {
    return morvelt::find_peaks(counts.data(), counts.size(), options);
  });
}

// The exact call at kernel width 3 (library:0) beside the library call it
// wraps over arrays the caller keeps (library:1) and over arrays made for
// each call, as the exact call's result has (library:2), on ordinary spectra
// (dense:0) and with a line every 3 FWHM (dense:1).
void BM_ExactCall(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto& set = sized_spectra(count, state.range(2) != 0);
  if (state.range(1) == 0) {
    morvelt::SearchOptions options;
    options.kernel_width = 3.0;
    sized_run(state, count, set, [&](const std::vector<double>& counts) {
      return morvelt::find_peaks(counts.data(), counts.size(), options);
    });
    return;
  }
  if (state.range(1) == 2) {
    sized_run(state, count, set, [&](const std::vector<double>& counts) {
      std::vector<double> filtered(counts.size()), threshold(counts.size()), peaks(counts.size());
      morvelt_dll(const_cast<double*>(counts.data()), filtered.data(), threshold.data(),
                  peaks.data(), 3.0, count, 3.0);
      return peaks[0] + filtered[0] + threshold[0];
    });
    return;
  }
  std::vector<double> filtered(static_cast<std::size_t>(count)), threshold(filtered.size()),
      peaks(filtered.size());
  sized_run(state, count, set, [&](const std::vector<double>& counts) {
    morvelt_dll(const_cast<double*>(counts.data()), filtered.data(), threshold.data(), peaks.data(),
                3.0, count, 3.0);
    return peaks.data();
  });
}

BENCHMARK(BM_FitStage)->ArgName("fit")->Arg(0)->Arg(1);
BENCHMARK(BM_Layer)->ArgName("fwhm")->Arg(2)->Arg(3)->Arg(6)->Arg(12);
// fwhm:0 is the spectra of rising FWHM.
BENCHMARK(BM_WidthEstimate)
    ->ArgName("fwhm")
    ->Arg(3)
    ->Arg(12)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutomaticWidth)
    ->ArgName("given")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryCallsOfTheLayer)->ArgName("fwhm")->Arg(2)->Arg(3)->Arg(6)->Arg(12);
BENCHMARK(BM_PlainLibraryCall)->ArgName("fwhm")->Arg(2)->Arg(3)->Arg(6)->Arg(12);
BENCHMARK(BM_StepFit)->ArgName("fwhm")->Arg(2)->Arg(6)->Arg(12);
BENCHMARK(BM_RegionFit)
    ->ArgNames({"fwhm", "members", "tail"})
    ->ArgsProduct({{3, 12}, {1, 3}, {0, 1}});
BENCHMARK(BM_ResolveDense)
    ->ArgNames({"channels", "plain"})
    ->ArgsProduct({{4096, 16384, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreasDense)
    ->ArgNames({"channels", "plain"})
    ->ArgsProduct({{4096, 16384, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerDense)
    ->ArgName("channels")
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batch)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime();
BENCHMARK(BM_IndependentCalls)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->Threads(15)
    ->UseRealTime();
BENCHMARK(BM_IndependentCallsWall)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime();

// Peak-dense spectra stop at 2^20 channels: one search of 2^24 takes half a
// minute.
BENCHMARK(BM_LayerBySize)
    ->ArgNames({"channels", "dense", "auto"})
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 16, 1 << 20, 1 << 24}, {0}, {0, 1}})
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 16, 1 << 20}, {1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitBySize)
    ->ArgNames({"channels", "dense", "fit"})
    ->ArgsProduct({{1 << 12, 1 << 16}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactCall)
    ->ArgNames({"channels", "library", "dense"})
    ->ArgsProduct({{1 << 12, 1 << 14, 1 << 20}, {0, 1, 2}, {0}})
    ->ArgsProduct({{1 << 12, 1 << 14}, {0, 1, 2}, {1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
